/*
 * Validates start requests, forwards start, stop and export calls to motorV2, and turns the
 * outcomes into JSON replies. A failed check or engine call returns early through errorJSON. A
 * start goes from apiInicioRedExclusivo to apiV2Iniciar inside the ciclo.iniciarRed callback,
 * while the other handlers call the engine directly.
 */
#include "app/api_red.h"

#include <variant>

#include "red/reporte_json.h"

namespace trovak {

Respuesta apiV2Estado(const motorV2& motor, const Peticion&) {
  // Holding the shared_ptr keeps this text alive until it has been copied, even if the engine
  // replaces its own pointer meanwhile.
  const std::shared_ptr<const std::string> estado = motor.estadoJSON();
  // El cuerpo es una copia del texto compartido con sitio para el fin de línea.
  std::string cuerpo;
  cuerpo.reserve(estado->size() + 1);
  cuerpo.append(*estado);
  return responderJSON(std::move(cuerpo));
}

Respuesta apiV2Iniciar(motorV2& motor, const PeticionInicio& cuerpo) {
  // Checked before the parameters, so a body that fails both tests gets the confirmation error.
  if (!cuerpo.ConfirmarMedicion) return errorJSON(CodigoError::invalido, kErrConfirmarMedicion);
  if (auto v = validarParametrosV2(cuerpo.Parametros); !v) return errorJSON(v.error());
  const ParametrosV2& q = cuerpo.Parametros;
  if (auto r = motor.iniciar(q.DuracionMin, q.IntervaloS, q.Ruta, q.MTU, q.Repetir, cuerpo.CorridaAnterior);
      !r) {
    return errorJSON(r.error());
  }
  return confirmacionJSON();
}

Respuesta apiInicioRedExclusivo(CicloVida& ciclo, motorV2& motor, const LeerCuerpo<PeticionInicio>& leer) {
  std::optional<Respuesta> r = ciclo.iniciarRed([&] {
    const Resultado<PeticionInicio> cuerpo = leer();
    if (!cuerpo) return errorJSON(cuerpo.error());
    return apiV2Iniciar(motor, cuerpo.valor());
  });
  // An empty r means only that the gate refused; an unreadable body or an engine error arrives as
  // a filled reply and is returned unchanged.
  return r ? std::move(*r) : errorJSON(CodigoError::conflicto, kErrInicioExclusivo);
}

Respuesta apiV2Detener(motorV2& motor, const PeticionDetener& cuerpo) {
  if (auto r = motor.detenerCorrida(cuerpo.Corrida); !r) return errorJSON(r.error());
  return confirmacionJSON();
}

Respuesta apiV2Exportar(const motorV2& motor, const PeticionExportar& cuerpo) {
  auto resultado = motor.exportar(cuerpo.Consentimiento, cuerpo.Corrida);
  if (!resultado) return errorJSON(resultado.error());
  const ReporteV2& copia = resultado.valor();
  Respuesta r = responderJSON(reporteRedJSON(copia));
  // Los dos códigos son hexadecimales de 24 caracteres: el nombre no necesita escapes.
  r.fijarCabecera("Content-Disposition",
                  "attachment; filename=quelmar_" + copia.Sesion + "_" + copia.Corrida + ".json");
  return r;
}

}  // namespace trovak
