#include "ingreso/ajustes_ingreso.h"

#include "plataforma/escritorio.h"

namespace trovak {

AjustesMotorOnce ajustesIngresoPrograma(std::string_view paquete) {
  AjustesMotorOnce a;
  a.paquete = paquete;
  a.soportado = !paquete.empty() && plataforma::hayPantalla();
  aplicarSustitutoNavegador(a);
  return a;
}

}  // namespace trovak
