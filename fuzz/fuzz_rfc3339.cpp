// La lectura de instantes RFC 3339. Un instante leído se escribe en UTC y se vuelve a leer
// igual.
#include "comun/tiempo.h"
#include "comun_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t n) {
  using namespace trovak;
  const auto t = leerRFC3339(fuzz::comoTexto(datos, n));
  if (!t) return 0;
  const FechaCivil c = civilUTC(*t);
  if (c.Anio < 0 || c.Anio > 9999) return 0;  // fuera de lo que el formato puede escribir
  const auto otra = leerRFC3339(formatearUTC(*t));
  if (!otra || diferenciaNanos(*otra, *t) != 0) std::abort();
  return 0;
}
