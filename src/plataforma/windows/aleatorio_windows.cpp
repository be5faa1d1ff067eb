// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

#include <algorithm>

#include "plataforma/aleatorio.h"

namespace trovak::plataforma {

// Generador preferido del sistema (BCryptGenRandom sin manejador de algoritmo); pide como
// mucho ULONG bytes por llamada.
bool bytesAleatorios(void* destino, std::size_t n) {
  auto* p = static_cast<unsigned char*>(destino);
  while (n > 0) {
    const ULONG trozo = static_cast<ULONG>(std::min<std::size_t>(n, 1u << 30));
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, p, trozo, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) return false;
    p += trozo;
    n -= trozo;
  }
  return true;
}

}  // namespace trovak::plataforma
