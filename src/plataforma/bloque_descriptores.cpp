/*
 * Builds the inherited descriptor block byte by byte, so its layout does not depend on the host's
 * byte order or struct padding.
 */
#include "plataforma/bloque_descriptores.h"

#include <cstddef>
#include <limits>

namespace trovak::plataforma {

namespace {

void anadirLittleEndian(std::vector<unsigned char>& b, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

}  // namespace

std::optional<std::vector<unsigned char>> bloqueDescriptoresHeredados(
    std::span<const std::optional<std::uint64_t>> tubos) {
  const std::size_t n = tubos.size();
  if (n == 0) return std::vector<unsigned char>{};
  const std::size_t largo = 4 + n * (1 + 8);
  // Two descriptors take 4 + 2 × 9 = 22 bytes. The largest count that fits is 7,281, with 65,533
  // bytes; one more gives 65,542 and nullopt.
  if (largo > std::numeric_limits<std::uint16_t>::max()) return std::nullopt;
  std::vector<unsigned char> b;
  b.reserve(largo);
  anadirLittleEndian(b, n, 4);
  for (const auto& t : tubos) b.push_back(t ? kDescriptorAbierto | kDescriptorTubo : 0);
  for (const auto& t : tubos) anadirLittleEndian(b, t.value_or(kManejadorVacio), 8);
  return b;
}

}  // namespace trovak::plataforma
