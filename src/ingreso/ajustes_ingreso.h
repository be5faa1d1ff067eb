// Ajustes del motor de ingreso con que arranca el programa.
#pragma once

#include <string_view>

#include "ingreso/motor_once.h"

namespace trovak {

// El navegador del paquete incrustado; la medición está soportada cuando el paquete lleva un
// navegador, hay una pantalla gráfica donde mostrar su ventana y nada del equipo impide su
// motor web (en Windows: Microsoft Edge instalado y permitido por las políticas).
// En la compilación de pruebas, además, aplica el sustituto del navegador.
AjustesMotorIngreso ajustesIngresoPrograma(std::string_view paquete);

// Solo la compilación de pruebas cambia algo aquí (variables TROVAK_NAVEGADOR_PRUEBA,
// TROVAK_PAQUETE_PRUEBA y TROVAK_PLAZO_INGRESO_PRUEBA_MS, descritas en el README); en la
// de producto no hace nada y no lee ninguna variable.
void aplicarSustitutoNavegador(AjustesMotorIngreso& ajustes);

}  // namespace trovak
