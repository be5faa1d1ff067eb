// El lector estricto de la familia de vistas: comprobación de forma, documento único y
// decodificación de un informe de vistas, y su validación cuando se lee. La forma sola y la
// lectura completa dan el mismo veredicto de forma y de documento único.
#include "comun_fuzz.h"
#include "ingreso/lector_json.h"
#include "ingreso/reporte_vistas.h"
#include "ingreso/validacion_vistas.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t n) {
  using namespace trovak;
  const std::string_view texto = fuzz::comoTexto(datos, n);
  const Resultado<> forma = formaJSONV21(texto, tipoJSON<ReporteVistasV21>());
  ReporteVistasV21 r;
  const Resultado<> lectura = leerDocumentoJSONEstricto(texto, r);
  // La forma mira todo el valor sin convertir nada, así que nunca da un fallo de tipo
  // (noAdmitido); y decide antes que la decodificación: si la forma falla, la lectura falla igual.
  if (!forma && forma.error().Codigo == CodigoError::noAdmitido) std::abort();
  if (!forma && (lectura || lectura.error().Codigo != forma.error().Codigo)) std::abort();
  if (forma && !lectura && lectura.error().Codigo != CodigoError::noAdmitido) std::abort();
  // Solo importa que la validación no falle por dentro: su veredicto no se mira.
  if (lectura) static_cast<void>(validarVistasV21(r));
  return 0;
}
