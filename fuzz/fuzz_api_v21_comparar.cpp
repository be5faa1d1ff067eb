// El manejador de /api/v21/comparar de punta a punta (comparación de dos informes de vistas): la entrada es
// el cuerpo de la petición. Contesta siempre 200, 400 o 415 con un cuerpo JSON.
#include "comun_fuzz.h"
#include "ingreso/comparacion_vistas.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t n) {
  using namespace trovak;
  fuzz::comprobarRespuesta(
      fuzz::atenderAnalisis(fuzz::peticionJSON("/api/v21/comparar", fuzz::comoTexto(datos, n))));
  return 0;
}
