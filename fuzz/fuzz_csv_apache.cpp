// El lector del CSV agregado del servidor web (minuto, paso y método).
#include "comun_fuzz.h"
#include "correlacion/apache_agregado.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t n) {
  trovak::leerApacheAgregadoV21(trovak::fuzz::comoTexto(datos, n));
  return 0;
}
