/*
 * Turns request bodies that are already parsed into JSON responses. The two v2 handlers validate
 * the imported reports first and answer with an invalid-request error before calculating anything;
 * the v21 handlers pass the body straight to the calculation. Either way the result goes through
 * responder, which writes the value or its error.
 */
#include "app/api_analisis.h"

#include <string>

#include "analisis/importado.h"
#include "app/respuesta_error.h"
#include "comun/descripcion_json.h"
#include "correlacion/correlacion_fpm.h"

namespace trovak {

namespace {

// Respuesta de POST /api/v21/analizar: el análisis y el informe tal como se leyó.
struct RespuestaAnalisisVistas {
  // Both members are references, so the struct must not outlive the analysis and the request body;
  // it is built just to be serialized.
  const AnalisisVistasV21& Analisis;
  const ReporteVistasV21& Reporte;
};

void describir(auto& v, RegistroDe<RespuestaAnalisisVistas> auto& r) {
  v("analisis", r.Analisis);
  v("reporte", r.Reporte);
}

// El resultado del cálculo escrito como JSON, o su error.
template <class T, class Escribir>
Respuesta responder(const Resultado<T>& resultado, Escribir escribir) {
  if (!resultado) return errorJSON(resultado.error());
  return responderJSON(escribir(resultado.valor()));
}

template <class T>
Respuesta responder(const Resultado<T>& resultado) {
  return responder(resultado, [](const T& valor) { return textoJSON(valor); });
}

}  // namespace

Respuesta apiV2Correlacion(const CuerpoCorrelacionRed& c) {
  if (!validarImportadoV2(c.Reporte)) return errorJSON(CodigoError::invalido, kErrImportado);
  return responder(correlacionarV2(c.CSV, c.Reporte), correlacionRedJSON);
}

Respuesta apiV2Comparacion(const CuerpoComparacionRed& c) {
  // One message covers both reports, without saying which failed; B is not checked when A already
  // fails.
  if (!validarImportadoV2(c.A) || !validarImportadoV2(c.B))
    return errorJSON(CodigoError::invalido, kErrDosImportados);
  return responder(compararV2(c.A, c.B));
}

Respuesta apiV21Analizar(const CuerpoAnalizarVistas& c) {
  // Capturing c by reference is valid because responder runs the lambda before it returns.
  return responder(analizarVistasV21(c.Reporte), [&c](const AnalisisVistasV21& a) {
    return textoJSON(RespuestaAnalisisVistas{a, c.Reporte});
  });
}

Respuesta apiV21Comparar(const CuerpoCompararVistas& c) { return responder(compararVistasV21(c.A, c.B)); }

Respuesta apiV21Correlacion(const CuerpoCorrelacionVistas& c) {
  return responder(correlacionarVistasV21(c.CSV, c.Reporte));
}

Respuesta apiV21CorrelacionFPM(const CuerpoCorrelacionVistas& c) {
  return responder(correlacionarFPMV21(c.CSV, c.Reporte));
}

}  // namespace trovak
