#include "ingreso/ajustes_ingreso.h"

namespace trovak {

// La compilación de producto no admite sustituto del navegador.
void aplicarSustitutoNavegador(AjustesMotorIngreso&) {}

}  // namespace trovak
