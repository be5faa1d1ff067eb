// La respuesta NTP: los 8 bytes de la marca enviada, dos instantes locales (T1 y T4, 8 bytes
// cada uno) y la respuesta de 48 o más bytes.
#include <cmath>
#include <cstring>
#include <span>

#include "comun_fuzz.h"
#include "red/reloj.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t n) {
  using namespace trovak;
  if (n < 24) return 0;
  std::int64_t a = 0, b = 0;
  std::memcpy(&a, datos + 8, 8);
  std::memcpy(&b, datos + 16, 8);
  // Instantes de 1970 a 2100, como los de un reloj de verdad.
  constexpr std::int64_t kRango = 4102444800LL * 1000000000LL;
  const Tiempo t1 = Tiempo::desdeNanos(static_cast<std::int64_t>(static_cast<std::uint64_t>(a) % kRango));
  const Tiempo t4 = t1.mas(static_cast<std::int64_t>(static_cast<std::uint64_t>(b) % 10'000'000'000LL));
  const std::span<const std::uint8_t> enviada(datos, 8), respuesta(datos + 24, n - 24);
  const RelojV2 r = evaluarRelojV2(t1, t4, enviada, respuesta);
  if (r.Estado == "estimado_ntp") {
    if (!r.OffsetMs || !r.IncertidumbreMs || !std::isfinite(*r.OffsetMs) || *r.IncertidumbreMs < 0)
      std::abort();
  }
  if (respuesta.size() >= 8) decodificarNTPV2(respuesta.subspan(0, 8), t1);
  return 0;
}
