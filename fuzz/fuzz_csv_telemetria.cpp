// El lector del CSV de telemetría del servidor (contadores del núcleo por segundo).
#include "analisis/telemetria.h"
#include "comun_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t n) {
  trovak::leerCSVCorrelacionV2(trovak::fuzz::comoTexto(datos, n));
  return 0;
}
