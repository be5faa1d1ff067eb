// Llamadas del sistema que las pruebas usan como herramienta y que no tienen forma portable.
// Cada sistema tiene su archivo (sistema_prueba_linux.cpp, sistema_prueba_windows.cpp), que
// elige la compilación.
#pragma once

#include <cstdint>
#include <string_view>

namespace trovak::prueba {

// Envía todos los bytes por un socket conectado con la llamada del sistema, sin pasar por el
// objeto de Asio que lo posee (otro hilo puede estar leyendo con él). Si el socket está sin
// bloqueo espera a poder escribir, hasta 10 s cada vez. false si la conexión falla o vence.
bool enviarPorSocket(std::intptr_t socket, std::string_view bytes);

// Segmentos TCP de 536 bytes en un socket aún sin conectar (con un búfer de recepción pequeño,
// el par no puede enviar deprisa). false si el sistema no lo permite.
bool achicarSegmentos(std::intptr_t socket);

// Cortesía del hilo que llama: mayor cuanto menos prioridad tiene (en Linux, su nice).
int cortesiaDelHilo();

}  // namespace trovak::prueba
