/*
 * Fills a buffer with random bytes from the kernel, in one or more calls.
 */
#include <sys/random.h>

#include <cerrno>

#include "plataforma/aleatorio.h"

namespace trovak::plataforma {

bool bytesAleatorios(void* destino, std::size_t n) {
  auto* p = static_cast<unsigned char*>(destino);
  while (n > 0) {
    const ssize_t r = getrandom(p, n, 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A short read, say 256 of 1000, leaves 744 for the next pass.
    p += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

}  // namespace trovak::plataforma
