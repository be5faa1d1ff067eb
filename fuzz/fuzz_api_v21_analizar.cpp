// El manejador de /api/v21/analizar de punta a punta (análisis de un informe de vistas): la entrada es el
// cuerpo de la petición. Contesta siempre 200, 400 o 415 con un cuerpo JSON.
#include "app/api_analisis.h"
#include "comun_fuzz.h"
#include "ingreso/analisis_vistas.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t n) {
  using namespace trovak;
  fuzz::comprobarRespuesta(
      apiV21Analizar(fuzz::peticionJSON("/api/v21/analizar", fuzz::comoTexto(datos, n))));
  return 0;
}
