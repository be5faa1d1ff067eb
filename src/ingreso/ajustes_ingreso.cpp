/*
 * Builds the engine settings from the package, recording the first obstacle found as the reason;
 * support follows from that reason being empty.
 */
#include "ingreso/ajustes_ingreso.h"

#include "plataforma/escritorio.h"
#include "plataforma/navegador_privado.h"

namespace trovak {

AjustesMotorIngreso ajustesIngresoPrograma(std::string_view paquete) {
  AjustesMotorIngreso a;
  a.Paquete = paquete;
  const plataforma::MotivosSinIngreso motivos = plataforma::motivosSinIngreso();
  if (paquete.empty()) {
    a.Motivo = motivos.SinNavegador;
  } else if (!plataforma::hayPantalla()) {
    a.Motivo = motivos.SinPantalla;
  } else if (auto impedimento = plataforma::impedimentoMotorNavegador()) {
    a.Motivo = std::move(*impedimento);
  }
  a.Soportado = a.Motivo.empty();
  // Runs last so that the substitute acts on settings already filled in.
  aplicarSustitutoNavegador(a);
  return a;
}

}  // namespace trovak
