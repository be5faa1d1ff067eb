// El manejador de /api/v21/correlacion-fpm de punta a punta (correlación de un informe de vistas con el CSV
// agregado de PHP-FPM): la entrada es el cuerpo de la petición. Contesta siempre 200, 400 o 415 con un cuerpo
// JSON.
#include "comun_fuzz.h"
#include "correlacion/correlacion_fpm.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t n) {
  using namespace trovak;
  fuzz::comprobarRespuesta(
      fuzz::atenderAnalisis(fuzz::peticionJSON("/api/v21/correlacion-fpm", fuzz::comoTexto(datos, n))));
  return 0;
}
