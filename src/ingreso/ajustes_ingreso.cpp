/*
 * Builds the engine's startup settings; the substitute step runs last, so it receives the package
 * and support values already filled in.
 */
#include "ingreso/ajustes_ingreso.h"

#include "plataforma/escritorio.h"

namespace trovak {

AjustesMotorOnce ajustesIngresoPrograma(std::string_view paquete) {
  AjustesMotorOnce a;
  a.Paquete = paquete;
  a.Soportado = !paquete.empty() && plataforma::hayPantalla();
  aplicarSustitutoNavegador(a);
  return a;
}

}  // namespace trovak
