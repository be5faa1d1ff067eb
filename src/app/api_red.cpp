#include "app/api_red.h"

#include <variant>

#include "red/leer_json.h"
#include "red/reporte_json.h"

namespace trovak {

Respuesta apiV2Estado(const motorV2& motor, const Peticion&) {
  const std::shared_ptr<const std::string> estado = motor.estadoJSON();
  // El cuerpo es una copia del texto compartido con sitio para el fin de línea.
  std::string cuerpo;
  cuerpo.reserve(estado->size() + 1);
  cuerpo.append(*estado);
  return responderJSON(std::move(cuerpo));
}

Respuesta apiV2Iniciar(motorV2& motor, const Peticion& p) {
  Respuesta r;
  PeticionInicio cuerpo;
  if (!leerJSONV2(r, p, cuerpo, kLimiteInicio)) return r;
  if (!cuerpo.ConfirmarMedicion) return errorJSON(400, kErrConfirmarMedicion);
  if (auto e = validarParametrosV2(cuerpo.Parametros)) return errorJSON(400, e->Texto);
  const ParametrosV2& q = cuerpo.Parametros;
  if (auto e = motor.iniciar(q.DuracionMin, q.IntervaloS, q.Ruta, q.MTU, q.Repetir, cuerpo.CorridaAnterior)) {
    return errorJSON(409, e->Texto);
  }
  return confirmacionJSON();
}

Respuesta apiInicioRedExclusivo(CicloVida& ciclo, motorV2& motor, const Peticion& p) {
  std::optional<Respuesta> r = ciclo.iniciarRed([&] { return apiV2Iniciar(motor, p); });
  return r ? std::move(*r) : errorJSON(409, kErrInicioExclusivo);
}

Respuesta apiV2Detener(motorV2& motor, const Peticion& p) {
  Respuesta r;
  PeticionDetener cuerpo;
  if (!leerJSONV2(r, p, cuerpo, kLimiteCorrida)) return r;
  if (auto e = motor.detenerCorrida(cuerpo.Corrida)) return errorJSON(409, e->Texto);
  return confirmacionJSON();
}

Respuesta apiV2Exportar(const motorV2& motor, const Peticion& p) {
  Respuesta r;
  PeticionExportar cuerpo;
  if (!leerJSONV2(r, p, cuerpo, kLimiteCorrida)) return r;
  auto resultado = motor.exportar(cuerpo.Consentimiento, cuerpo.Corrida);
  if (const Error* e = std::get_if<Error>(&resultado)) {
    return errorJSON(*e == errCorridaVisible ? 409 : 400, e->Texto);
  }
  const ReporteV2& copia = std::get<ReporteV2>(resultado);
  r = responderJSON(reporteV2AJSON(copia));
  // Los dos códigos son hexadecimales de 24 caracteres: el nombre no necesita escapes.
  r.fijarCabecera("Content-Disposition",
                  "attachment; filename=quelmar_" + copia.Sesion + "_" + copia.Corrida + ".json");
  return r;
}

}  // namespace trovak
