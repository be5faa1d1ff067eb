// El lector del CSV agregado de PHP-FPM, dentro de su correlación con un informe de vistas
// válido (el de las fixturas), que es donde se lee.
#include <variant>

#include "comun_fuzz.h"
#include "correlacion/correlacion_fpm.h"
#include "ingreso/lector_json.h"
#include "ingreso/reporte_vistas.h"

namespace {

const trovak::ReporteVistasV21& informe() {
  static const trovak::ReporteVistasV21 r = [] {
    trovak::ReporteVistasV21 v;
    if (!trovak::leerDocumentoJSONEstricto(trovak::fuzz::leerFixtura("ingreso/reporte_valido.json"), v).ok())
      std::abort();
    return v;
  }();
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t n) {
  trovak::correlacionarFPMV21(trovak::fuzz::comoTexto(datos, n), informe());
  return 0;
}
