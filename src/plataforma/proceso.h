// Datos y ajustes del proceso propio.
#pragma once

#include <cstdint>

namespace trovak::plataforma {

// Identificador del proceso.
long idProceso();

// Ajustes del proceso al arrancar: escribir en una tubería o un socket cerrados devuelve
// un error en lugar de terminar el programa, y el límite de descriptores abiertos es el
// máximo permitido.
void prepararProceso();

// Marca un descriptor (socket o archivo) para que no lo hereden los programas que este
// proceso arranque: un socket del servidor heredado seguiría abierto tras la salida.
void noHeredar(std::intptr_t descriptor);

// Baja la prioridad del hilo que la llama, y solo la suya, para que un cálculo largo ceda la
// CPU a los hilos que atienden la página. Sin efecto si el sistema no lo permite.
void bajarPrioridadDelHilo();

}  // namespace trovak::plataforma
