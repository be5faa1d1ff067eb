/*
 * Classifies IPv4 addresses and converts them to and from dotted text. Classification turns the
 * four bytes into one 32-bit number and compares it with network ranges under a mask; the public
 * check starts from the global unicast one and then removes further ranges.
 */
#include "red/ip.h"

#include <charconv>

namespace trovak {

namespace {

using IPv4 = std::array<std::uint8_t, 4>;

std::uint32_t comoNumero(const IPv4& b) {
  return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
}

// ¿Está `n` dentro de la red base/prefijo?
bool enRed(std::uint32_t n, std::uint32_t base, int prefijo) {
  const std::uint32_t mascara = prefijo == 0 ? 0 : ~std::uint32_t{0} << (32 - prefijo);
  return (n & mascara) == (base & mascara);
}

constexpr std::uint32_t red(int a, int b, int c, int d) {
  return (std::uint32_t(a) << 24) | (std::uint32_t(b) << 16) | (std::uint32_t(c) << 8) | std::uint32_t(d);
}

bool unicastGlobal(std::uint32_t n) {
  if (n == 0 || n == 0xFFFFFFFFu) return false;         // sin especificar, difusión
  if (enRed(n, red(127, 0, 0, 0), 8)) return false;     // bucle local
  if (enRed(n, red(224, 0, 0, 0), 4)) return false;     // multidifusión
  if (enRed(n, red(169, 254, 0, 0), 16)) return false;  // enlace local
  return true;
}

}  // namespace

bool ipv4UnicastGlobal(const DireccionIP& ip) {
  const auto v4 = comoIPv4(ip);
  return v4 && unicastGlobal(comoNumero(*v4));
}

bool ipv4PublicaV2(const DireccionIP& ip) {
  const auto v4 = comoIPv4(ip);
  if (!v4) return false;
  const std::uint32_t n = comoNumero(*v4);
  if (!unicastGlobal(n)) return false;
  struct Rango {
    std::uint32_t base;
    int prefijo;
  };
  static constexpr Rango excluidos[] = {
      {red(10, 0, 0, 0), 8},     {red(172, 16, 0, 0), 12}, {red(192, 168, 0, 0), 16},
      {red(0, 0, 0, 0), 8},      {red(100, 64, 0, 0), 10}, {red(192, 0, 0, 0), 24},
      {red(192, 0, 2, 0), 24},   {red(198, 18, 0, 0), 15}, {red(198, 51, 100, 0), 24},
      {red(203, 0, 113, 0), 24}, {red(224, 0, 0, 0), 3},
  };
  for (const auto& r : excluidos)
    if (enRed(n, r.base, r.prefijo)) return false;
  return true;
}

std::optional<DireccionIP> leerIPv4(std::string_view texto) {
  DireccionIP ip;
  std::size_t pos = 0;
  for (int parte = 0; parte < 4; ++parte) {
    if (parte > 0) {
      if (pos >= texto.size() || texto[pos] != '.') return std::nullopt;
      ++pos;
    }
    const std::size_t inicio = pos;
    while (pos < texto.size() && texto[pos] >= '0' && texto[pos] <= '9') ++pos;
    const std::size_t largo = pos - inicio;
    // Rejects empty parts and leading zeros, so "010" fails but "0" passes. The limit of three
    // digits keeps the value at 999 or less, which is why the from_chars result needs no overflow
    // check.
    if (largo == 0 || largo > 3 || (largo > 1 && texto[inicio] == '0')) return std::nullopt;
    unsigned valor = 0;
    std::from_chars(texto.data() + inicio, texto.data() + pos, valor);
    if (valor > 255) return std::nullopt;
    ip.push_back(static_cast<std::uint8_t>(valor));
  }
  if (pos != texto.size()) return std::nullopt;
  return ip;
}

std::string textoIPv4(const DireccionIP& ip) {
  const auto v4 = comoIPv4(ip);
  if (!v4) return {};
  std::string s;
  for (int i = 0; i < 4; ++i) {
    if (i) s += '.';
    s += std::to_string((*v4)[i]);
  }
  return s;
}

}  // namespace trovak
