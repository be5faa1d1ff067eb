// El paquete del navegador privado incrustado con .incbin (paquete_incrustado.S).
#include <cstddef>

#include "ingreso/paquete_once.h"

extern "C" const char trovak_paquete_inicio[];
extern "C" const char trovak_paquete_fin[];

namespace trovak {

std::string_view paqueteNavegadorOnce() {
  return {trovak_paquete_inicio, static_cast<std::size_t>(trovak_paquete_fin - trovak_paquete_inicio)};
}

}  // namespace trovak
