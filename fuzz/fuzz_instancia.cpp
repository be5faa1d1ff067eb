// El archivo de instancia de otro arranque: JSON con puerto, token y proceso.
#include "app/instancia.h"
#include "comun_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t n) {
  const auto i = trovak::decodificarInstancia(trovak::fuzz::comoTexto(datos, n));
  if (!i) return 0;
  if (i->Puerto < 1 || i->Puerto > 65535 || i->Token.size() != 36) std::abort();
  // Lo que se acepta, escrito de nuevo, se vuelve a leer igual.
  const auto otra = trovak::decodificarInstancia(trovak::codificarInstancia(*i));
  if (!otra || otra->Puerto != i->Puerto || otra->Token != i->Token || otra->Pid != i->Pid) std::abort();
  return 0;
}
