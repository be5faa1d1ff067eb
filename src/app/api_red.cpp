/*
 * Translates requests about network runs into calls on the engine, and the engine's refusals into
 * HTTP errors. Each handler with a body reads it first and stops at the first failed check, so a
 * rejected request does not reach the engine. Starting has an outer gate that holds the lifecycle
 * lock around the plain start.
 */
#include "app/api_red.h"

#include <variant>

#include "red/leer_json.h"
#include "red/reporte_json.h"

namespace trovak {

std::string estadoV2AJSON(const EstadoV2& e) {
  // Reservar el texto de una vez (un ciclo ocupa unos 3 KB) evita copiarlo al crecer.
  std::size_t reserva = 0;
  if (e.Reporte) {
    std::size_t muestras = 0;
    for (const CicloV2& c : e.Reporte->Ciclos) muestras += c.Muestras.size() + c.Red.Gateway.Muestras.size();
    // With 2 cycles, 30 samples in total and 1 route this gives 8192 + 1400 + 15600 + 1024 = 26216
    // bytes. Without a report it stays 0.
    reserva = 8192 + 700 * e.Reporte->Ciclos.size() + 520 * muestras + 1024 * e.Reporte->Rutas.size();
  }
  return textoJSON(e, reserva);
}

Respuesta apiV2Estado(const motorV2& motor, const Peticion&) {
  return responderJSON(estadoV2AJSON(motor.estado()));
}

Respuesta apiV2Iniciar(motorV2& motor, const Peticion& p) {
  Respuesta r;
  PeticionInicio cuerpo;
  if (!leerJSONV2(r, p, cuerpo, kLimiteInicio)) return r;
  // Confirmation comes before the parameters, so an unconfirmed request with bad parameters is
  // told only about the confirmation.
  if (!cuerpo.ConfirmarMedicion) return errorJSON(400, kErrConfirmarMedicion);
  if (auto e = validarParametrosV2(cuerpo.Parametros)) return errorJSON(400, e->Texto);
  const ParametrosV2& q = cuerpo.Parametros;
  if (auto e = motor.iniciar(q.DuracionMin, q.IntervaloS, q.Ruta, q.MTU, q.Repetir, cuerpo.CorridaAnterior)) {
    return errorJSON(409, e->Texto);
  }
  return confirmacionJSON();
}

Respuesta apiInicioRedExclusivo(std::mutex& cicloMu, const bool& cerrando,
                                const std::function<bool()>& ocupadoIngreso, motorV2& motor,
                                const Peticion& p) {
  // The lock covers both the check and the start, so closing cannot be decided between them.
  // ocupadoIngreso runs with it held and must not take cicloMu, which is not recursive.
  std::lock_guard<std::mutex> l(cicloMu);
  if (cerrando || ocupadoIngreso()) return errorJSON(409, kErrInicioExclusivo);
  return apiV2Iniciar(motor, p);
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
    // Only errCorridaVisible counts as a conflict with the current state; the engine's other
    // refusals are answered as a bad request.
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
