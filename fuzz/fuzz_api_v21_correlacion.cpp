// El manejador de /api/v21/correlacion de punta a punta (correlación de un informe de vistas con el CSV
// agregado del servidor web): la entrada es el cuerpo de la petición. Contesta siempre 200, 400 o 415 con un
// cuerpo JSON.
#include "comun_fuzz.h"
#include "correlacion/correlacion_vistas.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t n) {
  using namespace trovak;
  fuzz::comprobarRespuesta(
      fuzz::atenderAnalisis(fuzz::peticionJSON("/api/v21/correlacion", fuzz::comoTexto(datos, n))));
  return 0;
}
