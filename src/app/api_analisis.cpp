#include "app/api_analisis.h"

#include <string>
#include <variant>

#include "analisis/comparacion.h"
#include "analisis/correlacion.h"
#include "analisis/importado.h"
#include "app/limites_cuerpo.h"
#include "comun/json_escritor.h"
#include "correlacion/correlacion_fpm.h"
#include "correlacion/correlacion_vistas.h"
#include "ingreso/analisis_vistas.h"
#include "ingreso/comparacion_vistas.h"
#include "ingreso/lector_json.h"
#include "red/leer_json.h"

namespace trovak {

namespace {

// Forma común de los manejadores: leer el cuerpo (el lector ya dejó la respuesta de error si
// no pudo), calcular (resultado o error de texto → 400) y escribir el resultado como JSON.
template <class Cuerpo, class Leer, class Calcular, class Escribir>
Respuesta atender(const Peticion& p, Leer leer, Calcular calcular, Escribir escribir) {
  Respuesta r;
  Cuerpo cuerpo;
  if (!leer(r, p, cuerpo)) return r;
  auto resultado = calcular(cuerpo);
  if (resultado.index() == 1) return errorJSON(400, std::get<1>(resultado).Texto);
  return responderJSON(escribir(std::get<0>(resultado), cuerpo));
}

// Lector de la familia de red con su límite de cuerpo.
template <std::size_t Limite>
constexpr auto lectorRed =
    [](Respuesta& r, const Peticion& p, auto& cuerpo) { return leerJSONV2(r, p, cuerpo, Limite); };
// Lector estricto de la familia de vistas con su límite de cuerpo.
template <std::size_t Limite>
constexpr auto lectorVistas = [](Respuesta& r, const Peticion& p, auto& cuerpo) {
  return leerJSONV21(r, p, cuerpo, static_cast<std::int64_t>(Limite));
};

// Escritura del resultado solo, sin nada del cuerpo.
constexpr auto resultadoJSON = [](const auto& resultado, const auto&) { return textoJSON(resultado); };

}  // namespace

Respuesta apiV2Correlacion(const Peticion& p) {
  return atender<CuerpoCorrelacionRed>(
      p, lectorRed<kLimiteCorrelacion>,
      [](const CuerpoCorrelacionRed& c) -> Resultado<CorrelacionV2> {
        if (validarImportadoV2(c.Reporte)) return Error{std::string(kErrImportado)};
        return correlacionarV2(c.CSV, c.Reporte);
      },
      [](const CorrelacionV2& r, const CuerpoCorrelacionRed&) { return correlacionV2AJSON(r); });
}

Respuesta apiV2Comparacion(const Peticion& p) {
  return atender<CuerpoComparacionRed>(
      p, lectorRed<kLimiteComparacion>,
      [](const CuerpoComparacionRed& c) -> Resultado<ComparacionV2> {
        if (validarImportadoV2(c.A) || validarImportadoV2(c.B)) return Error{std::string(kErrDosImportados)};
        return compararV2(c.A, c.B);
      },
      resultadoJSON);
}

Respuesta apiV21Analizar(const Peticion& p) {
  return atender<CuerpoAnalizarVistas>(
      p, lectorVistas<kLimiteCuerpoAnalizar>,
      [](const CuerpoAnalizarVistas& c) { return analizarVistasV21(c.Reporte); },
      [](const AnalisisVistasV21& a, const CuerpoAnalizarVistas& c) {
        EscritorJSON e;
        e.abrirObjeto();
        e.clave("analisis");
        escribirJSON(e, a);
        e.clave("reporte");
        escribirJSON(e, c.Reporte);
        e.cerrarObjeto();
        return e.tomar();
      });
}

Respuesta apiV21Comparar(const Peticion& p) {
  return atender<CuerpoCompararVistas>(
      p, lectorVistas<kLimiteCuerpoComparar>,
      [](const CuerpoCompararVistas& c) { return compararVistasV21(c.A, c.B); }, resultadoJSON);
}

Respuesta apiV21Correlacion(const Peticion& p) {
  return atender<CuerpoCorrelacionVistas>(
      p, lectorVistas<kLimiteCuerpoCorrelacion>,
      [](const CuerpoCorrelacionVistas& c) { return correlacionarVistasV21(c.CSV, c.Reporte); },
      resultadoJSON);
}

Respuesta apiV21CorrelacionFPM(const Peticion& p) {
  return atender<CuerpoCorrelacionVistas>(
      p, lectorVistas<kLimiteCuerpoCorrelacion>,
      [](const CuerpoCorrelacionVistas& c) { return correlacionarFPMV21(c.CSV, c.Reporte); }, resultadoJSON);
}

}  // namespace trovak
