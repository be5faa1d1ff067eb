/*
 * Draws random bytes from the system source and spells them as hexadecimal text, never returning a
 * code when the source fails.
 */
#include "plataforma/codigos.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "plataforma/aleatorio.h"

namespace trovak {

std::string aHex(const unsigned char* datos, std::size_t n) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string s;
  s.reserve(2 * n);
  for (std::size_t i = 0; i < n; ++i) {
    // Byte 0x3C gives index 3, then 12, so "3c" is appended.
    s += hex[datos[i] >> 4];
    s += hex[datos[i] & 0xF];
  }
  return s;
}

std::string hexAleatorio(std::size_t bytes) {
  std::vector<unsigned char> b(bytes);
  if (!plataforma::bytesAleatorios(b.data(), b.size())) {
    std::fputs("error interno: la fuente de azar del sistema falló\n", stderr);
    std::abort();
  }
  return aHex(b.data(), b.size());
}

}  // namespace trovak
