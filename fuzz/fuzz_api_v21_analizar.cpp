// El manejador de /api/v21/analizar de punta a punta (análisis de un informe de vistas): la entrada es el
// cuerpo de la petición. Contesta siempre 200, 400 o 415 con un cuerpo JSON.
#include "comun_fuzz.h"
#include "ingreso/analisis_vistas.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t n) {
  using namespace trovak;
  fuzz::comprobarRespuesta(
      fuzz::atenderAnalisis(fuzz::peticionJSON("/api/v21/analizar", fuzz::comoTexto(datos, n))));
  return 0;
}
