#include "ingreso/ajustes_ingreso.h"

#include "plataforma/escritorio.h"
#include "plataforma/navegador_privado.h"

namespace trovak {

AjustesMotorOnce ajustesIngresoPrograma(std::string_view paquete) {
  AjustesMotorOnce a;
  a.Paquete = paquete;
  a.Motivo = plataforma::motivoSinIngreso(!paquete.empty(), plataforma::hayPantalla());
  a.Soportado = a.Motivo.empty();
  aplicarSustitutoNavegador(a);
  return a;
}

}  // namespace trovak
