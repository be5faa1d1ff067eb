#include "plataforma/senal_wifi.h"

namespace trovak {

namespace {

// Blancos de `\s` en las expresiones del sistema: tabulador, avance de página, retorno y espacio.
bool esBlanco(unsigned char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\r'; }

char minuscula(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Bytes que ocupa un carácter UTF-8 que empieza en `s[i]`; un byte que no forma una
// secuencia válida cuenta como un carácter de un byte.
std::size_t largoCaracter(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const auto cont = [&](std::size_t k, unsigned lo = 0x80, unsigned hi = 0xBF) {
    return k < s.size() && b(k) >= lo && b(k) <= hi;
  };
  const unsigned char c = b(i);
  if (c >= 0xC2 && c <= 0xDF && cont(i + 1)) return 2;
  if (c >= 0xE0 && c <= 0xEF) {
    const unsigned lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
    if (cont(i + 1, lo, hi) && cont(i + 2)) return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    const unsigned lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
    if (cont(i + 1, lo, hi) && cont(i + 2) && cont(i + 3)) return 4;
  }
  return 1;
}

bool letrasIguales(std::string_view s, std::size_t i, std::string_view palabra) {
  if (i + palabra.size() > s.size()) return false;
  for (std::size_t k = 0; k < palabra.size(); ++k)
    if (minuscula(static_cast<unsigned char>(s[i + k])) != palabra[k]) return false;
  return true;
}

// Una línea "  Signal : 87 %" (o con la etiqueta española); devuelve el número.
std::optional<int> lineaSenal(std::string_view l) {
  std::size_t i = 0;
  const auto blancos = [&] {
    while (i < l.size() && esBlanco(static_cast<unsigned char>(l[i]))) ++i;
  };
  blancos();
  if (letrasIguales(l, i, "signal")) {
    i += 6;
  } else if (letrasIguales(l, i, "se") && i + 2 < l.size()) {
    i += 2;
    i += largoCaracter(l, i);
    if (!letrasIguales(l, i, "al")) return std::nullopt;
    i += 2;
  } else {
    return std::nullopt;
  }
  blancos();
  if (i >= l.size() || l[i] != ':') return std::nullopt;
  ++i;
  blancos();
  const std::size_t inicio = i;
  int valor = 0;
  while (i < l.size() && l[i] >= '0' && l[i] <= '9') {
    if (i - inicio == 3) return std::nullopt;  // más de tres cifras
    valor = valor * 10 + (l[i++] - '0');
  }
  if (i == inicio) return std::nullopt;
  blancos();
  if (i >= l.size() || l[i] != '%') return std::nullopt;
  ++i;
  blancos();
  if (i != l.size()) return std::nullopt;
  return valor;
}

}  // namespace

std::optional<std::int64_t> analizarSenalWiFiV2(std::string_view salida) {
  std::optional<int> hallado;
  int lineas = 0;
  std::size_t inicio = 0;
  while (inicio <= salida.size()) {
    std::size_t fin = salida.find('\n', inicio);
    if (fin == std::string_view::npos) fin = salida.size();
    if (auto v = lineaSenal(salida.substr(inicio, fin - inicio))) {
      ++lineas;
      hallado = v;
    }
    inicio = fin + 1;
  }
  if (lineas != 1 || *hallado > 100) return std::nullopt;
  return *hallado;
}

}  // namespace trovak
