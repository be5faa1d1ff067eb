// Trabajo fijo y repetible para contar instrucciones con callgrind (no mide tiempos): el
// escritor del informe de red, sus dos lectores (el de la familia de red y el estricto de la
// de vistas) y el análisis de vistas, cada uno sobre el mismo informe grande en cada ejecución.
//
//   valgrind --tool=callgrind --collect-atstart=no --toggle-collect='trovak::banco::medir*'
//     build/instrucciones/bench/instrucciones escritor
//
// Solo se cuentan las funciones medir*, no la preparación de los datos; scripts/contar-instrucciones
// lo hace para las cuatro.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "datos_correlacion.h"
#include "datos_vistas.h"
#include "ingreso/analisis_vistas.h"
#include "ingreso/lector_json.h"
#include "red/reporte_json.h"

namespace trovak::banco {

// Cada función devuelve algo que depende de todo su trabajo, para que nada se quite al optimizar.
[[gnu::noinline]] std::size_t medirEscritor(const ReporteV2& r) { return reporteRedJSON(r).size(); }

[[gnu::noinline]] std::size_t medirLectorRed(std::string_view json) {
  auto r = leerReporte(json);
  return std::holds_alternative<ReporteV2>(r) ? std::get<ReporteV2>(r).Ciclos.size() : 0;
}

[[gnu::noinline]] std::size_t medirLectorVistas(std::string_view json) {
  ReporteVistasV21 r;
  return leerDocumentoJSONEstricto(json, r).ok() ? r.Peticiones.size() : 0;
}

[[gnu::noinline]] std::size_t medirAnalisisVistas(const ReporteVistasV21& r) {
  auto a = analizarVistasV21(r);
  return a.ok() ? a.valor().Vistas.size() : 0;
}

}  // namespace trovak::banco

int main(int argc, char** argv) {
  using namespace trovak;
  using namespace trovak::banco;
  const std::string_view que = argc > 1 ? argv[1] : "";
  std::size_t n = 0;
  if (que == "escritor") {
    n = medirEscritor(informe(1500, 8));
  } else if (que == "lector_red") {
    n = medirLectorRed(reporteRedJSON(informe(1500, 8)));
  } else if (que == "lector_vistas") {
    n = medirLectorVistas(reporteVistasJSON(informeVistas()));
  } else if (que == "analisis_vistas") {
    n = medirAnalisisVistas(informeVistas());
  } else {
    std::fprintf(stderr, "uso: instrucciones escritor|lector_red|lector_vistas|analisis_vistas\n");
    return 2;
  }
  if (n == 0) {
    std::fprintf(stderr, "%s: el trabajo medido falló\n", argv[1]);
    return 1;
  }
  std::printf("%s: %zu\n", argv[1], n);
  return 0;
}
