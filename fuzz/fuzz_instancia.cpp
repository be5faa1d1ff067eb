// El archivo de instancia de otro arranque: JSON con puerto, token y proceso.
#include "app/instancia.h"
#include "comun_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t n) {
  const auto i = trovak::decodificarInstancia(trovak::fuzz::comoTexto(datos, n));
  if (i && (i->Puerto < 1 || i->Puerto > 65535 || i->Token.size() != 36)) std::abort();
  return 0;
}
