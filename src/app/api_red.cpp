#include "app/api_red.h"

#include <variant>

#include "comun/json_escritor.h"
#include "red/leer_json.h"
#include "red/reporte_json.h"

namespace trovak {

namespace {

Respuesta confirmar() {
  EscritorJSON w;
  w.abrirObjeto();
  w.campo("ok", true);
  w.cerrarObjeto();
  return responderJSON(w.tomar());
}

}  // namespace

ResultadoJSON decodificar(FuenteJSON& f, PeticionInicio& p) {
  return decodificarObjeto(f, {
                                  campoJSON("duracion_min", p.Parametros.DuracionMin),
                                  campoJSON("intervalo_s", p.Parametros.IntervaloS),
                                  campoJSON("ruta", p.Parametros.Ruta),
                                  campoJSON("mtu", p.Parametros.MTU),
                                  campoJSON("repetir", p.Parametros.Repetir),
                                  campoJSON("confirmar_medicion", p.ConfirmarMedicion),
                                  campoJSON("corrida_anterior", p.CorridaAnterior),
                              });
}

ResultadoJSON decodificar(FuenteJSON& f, PeticionDetener& p) {
  return decodificarObjeto(f, {campoJSON("corrida", p.Corrida)});
}

ResultadoJSON decodificar(FuenteJSON& f, PeticionExportar& p) {
  return decodificarObjeto(f, {
                                  campoJSON("consentimiento", p.Consentimiento),
                                  campoJSON("corrida", p.Corrida),
                              });
}

std::string estadoV2AJSON(const EstadoV2& e) {
  EscritorJSON w;
  if (e.Reporte) {
    // Reservar el texto de una vez (un ciclo ocupa unos 3 KB) evita copiarlo al crecer.
    std::size_t muestras = 0;
    for (const CicloV2& c : e.Reporte->Ciclos) muestras += c.Muestras.size() + c.Red.Gateway.Muestras.size();
    w.reservar(8192 + 700 * e.Reporte->Ciclos.size() + 520 * muestras + 1024 * e.Reporte->Rutas.size());
  }
  w.abrirObjeto();
  w.campo("corriendo", e.Corriendo);
  if (e.Reporte) {
    w.clave("reporte");
    escribirJSON(w, *e.Reporte);
  }
  w.campo("version", std::string_view(e.Version));
  w.cerrarObjeto();
  return w.tomar();
}

Respuesta apiV2Estado(const motorV2& motor, const Peticion&) {
  return responderJSON(estadoV2AJSON(motor.estado()));
}

Respuesta apiV2Iniciar(motorV2& motor, const Peticion& p) {
  Respuesta r;
  PeticionInicio cuerpo;
  if (!leerJSONV2(r, p, cuerpo, kLimiteInicio)) return r;
  if (!cuerpo.ConfirmarMedicion) return errorJSON(400, kErrConfirmarMedicion);
  if (auto e = validarParametrosV2(cuerpo.Parametros)) return errorJSON(400, e->texto);
  const ParametrosV2& q = cuerpo.Parametros;
  if (auto e = motor.iniciar(q.DuracionMin, q.IntervaloS, q.Ruta, q.MTU, q.Repetir, cuerpo.CorridaAnterior)) {
    return errorJSON(409, e->texto);
  }
  return confirmar();
}

Respuesta apiInicioRedExclusivo(std::mutex& cicloMu, const bool& cerrando,
                                const std::function<bool()>& ocupadoIngreso, motorV2& motor,
                                const Peticion& p) {
  std::lock_guard<std::mutex> l(cicloMu);
  if (cerrando || ocupadoIngreso()) return errorJSON(409, kErrInicioExclusivo);
  return apiV2Iniciar(motor, p);
}

Respuesta apiV2Detener(motorV2& motor, const Peticion& p) {
  Respuesta r;
  PeticionDetener cuerpo;
  if (!leerJSONV2(r, p, cuerpo, kLimiteCorrida)) return r;
  if (auto e = motor.detenerCorrida(cuerpo.Corrida)) return errorJSON(409, e->texto);
  return confirmar();
}

Respuesta apiV2Exportar(const motorV2& motor, const Peticion& p) {
  Respuesta r;
  PeticionExportar cuerpo;
  if (!leerJSONV2(r, p, cuerpo, kLimiteCorrida)) return r;
  auto resultado = motor.exportar(cuerpo.Consentimiento, cuerpo.Corrida);
  if (const Error* e = std::get_if<Error>(&resultado)) {
    return errorJSON(*e == errCorridaVisible ? 409 : 400, e->texto);
  }
  const ReporteV2& copia = std::get<ReporteV2>(resultado);
  r = responderJSON(reporteV2AJSON(copia));
  // Los dos códigos son hexadecimales de 24 caracteres: el nombre no necesita escapes.
  r.fijarCabecera("Content-Disposition",
                  "attachment; filename=quelmar_" + copia.Sesion + "_" + copia.Corrida + ".json");
  return r;
}

}  // namespace trovak
