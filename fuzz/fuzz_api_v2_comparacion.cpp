// El manejador de /api/v2/comparacion de punta a punta (comparación de dos corridas de red): la entrada es el
// cuerpo de la petición. Contesta siempre 200, 400 o 415 con un cuerpo JSON.
#include "analisis/comparacion.h"
#include "comun_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t n) {
  using namespace trovak;
  fuzz::comprobarRespuesta(
      fuzz::atenderAnalisis(fuzz::peticionJSON("/api/v2/comparacion", fuzz::comoTexto(datos, n))));
  return 0;
}
