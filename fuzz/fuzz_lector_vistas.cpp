// El lector estricto de la familia de vistas: comprobación de forma, documento único y
// decodificación de un informe de vistas, y su validación cuando se lee.
#include "comun_fuzz.h"
#include "ingreso/lector_json.h"
#include "ingreso/reporte_vistas.h"
#include "ingreso/validacion_vistas.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t n) {
  using namespace trovak;
  const std::string_view texto = fuzz::comoTexto(datos, n);
  const LecturaJSONEstricta forma = formaJSONV21(texto, tipoJSON<ReporteVistasV21>());
  ReporteVistasV21 r;
  const LecturaJSONEstricta lectura = leerDocumentoJSONEstricto(texto, r);
  // La forma decide antes que la decodificación: si la forma falla, la lectura también.
  if (!forma.ok() && lectura.ok()) std::abort();
  if (lectura.ok()) validarVistasV21(r);
  return 0;
}
