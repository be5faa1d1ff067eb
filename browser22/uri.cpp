/*
 * Splits an absolute address into its parts and normalises them, giving nullopt for the whole
 * address as soon as one part is malformed. partirURI peels the text in a fixed order: scheme,
 * fragment, query, then authority and path from what is left. User, host, path, query and fragment
 * pass through normalizar, and the path then goes through sinSegmentosPunto. The functions share
 * no state.
 */
#include "uri.h"

#include <cstddef>

namespace trovak::browser22 {

namespace {

bool letra(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool cifra(char c) { return c >= '0' && c <= '9'; }
bool hexadecimal(char c) { return cifra(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool sinReserva(char c) { return letra(c) || cifra(c) || c == '-' || c == '.' || c == '_' || c == '~'; }

// Requires a character already accepted by hexadecimal(); another one would give a meaningless
// number without any error. 'B' gives 1 + 10 = 11.
int valorHex(char c) {
  if (cifra(c)) return c - '0';
  return (c >= 'a' && c <= 'f') ? c - 'a' + 10 : c - 'A' + 10;
}

// Normaliza sin decodificar: un "%XX" de un carácter sin reserva pasa a ese carácter (así
// "%2e%2e" es ".." antes de resolver los segmentos), los demás "%XX" quedan tal cual y un
// espacio, un carácter de control o un byte no ASCII se escribe como "%XX". nullopt si un "%"
// no va seguido de dos cifras hexadecimales.
std::optional<std::string> normalizar(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string r;
  r.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Unsigned, because a byte such as 0xC3 may be negative as a char and would then index kHex
    // out of range.
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '%') {
      // A "%" needs two more characters, so "%4" at the end of the text fails here before s[i + 2]
      // is read.
      if (i + 2 >= s.size() || !hexadecimal(s[i + 1]) || !hexadecimal(s[i + 2])) return std::nullopt;
      const char decodificado = static_cast<char>(valorHex(s[i + 1]) * 16 + valorHex(s[i + 2]));
      // "%41" is 4 * 16 + 1 = 65 and becomes "A". "%2F" stays encoded, so it can't turn into a
      // path separator.
      if (sinReserva(decodificado))
        r.push_back(decodificado);
      else
        r.append(s.substr(i, 3));
      // Skips the two digits; the loop's own increment passes the "%".
      i += 2;
    } else if (c <= 0x20 || c >= 0x7f) {
      r.push_back('%');
      // High half first: "ñ" in UTF-8 is C3 B1 and comes out as "%C3%B1".
      r.push_back(kHex[c >> 4]);
      r.push_back(kHex[c & 0xf]);
    } else {
      r.push_back(static_cast<char>(c));
    }
  }
  return r;
}

bool esquemaValido(std::string_view s) {
  if (s.empty() || !letra(s[0])) return false;
  for (char c : s) {
    if (!letra(c) && !cifra(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

}  // namespace

// Moves segments from the input to the output, and ".." takes the last one back. With "/a/b/../c"
// the output grows to "/a/b", shrinks to "/a" and ends as "/a/c". Each turn shortens the input, so
// the loop ends.
std::string sinSegmentosPunto(std::string_view entrada) {
  std::string salida;
  while (!entrada.empty()) {
    if (entrada.substr(0, 3) == "../") {
      entrada.remove_prefix(3);
    } else if (entrada.substr(0, 2) == "./") {
      entrada.remove_prefix(2);
    } else if (entrada.substr(0, 3) == "/./") {
      entrada.remove_prefix(2);
    } else if (entrada == "/.") {
      entrada = "/";
    } else if (entrada.substr(0, 4) == "/../" || entrada == "/..") {
      entrada = entrada.size() == 3 ? std::string_view("/") : entrada.substr(3);
      const auto barra = salida.rfind('/');
      // With no "/" left in the output it is emptied, so "/../a" gives "/a" and a path can't climb
      // above its root.
      salida.erase(barra == std::string::npos ? 0 : barra);
    } else if (entrada == "." || entrada == "..") {
      entrada = {};
    } else {
      // El primer segmento con su "/" inicial, hasta el siguiente "/".
      const auto fin = entrada.find('/', 1);
      const std::size_t largo = fin == std::string_view::npos ? entrada.size() : fin;
      salida.append(entrada.substr(0, largo));
      entrada.remove_prefix(largo);
    }
  }
  return salida;
}

std::optional<PartesURI> partirURI(std::string_view texto) {
  PartesURI p;
  const auto dosPuntos = texto.find(':');
  if (dosPuntos == std::string_view::npos || !esquemaValido(texto.substr(0, dosPuntos))) return std::nullopt;
  // Kept as written: "HTTPS" stays in capitals, and a comparison has to allow for it.
  p.esquema = std::string(texto.substr(0, dosPuntos));
  std::string_view resto = texto.substr(dosPuntos + 1);

  // El fragmento es todo lo que sigue al primer "#"; la consulta, lo que sigue al primer "?".
  if (const auto almohadilla = resto.find('#'); almohadilla != std::string_view::npos) {
    // Cut before the query, since a "?" after the "#" belongs to the fragment. A bare "#" gives an
    // empty fragment, which differs from none.
    p.fragmento = normalizar(resto.substr(almohadilla + 1));
    if (!p.fragmento) return std::nullopt;
    resto = resto.substr(0, almohadilla);
  }
  if (const auto interrogacion = resto.find('?'); interrogacion != std::string_view::npos) {
    p.consulta = normalizar(resto.substr(interrogacion + 1));
    if (!p.consulta) return std::nullopt;
    resto = resto.substr(0, interrogacion);
  }

  std::string_view ruta = resto;
  if (resto.substr(0, 2) == "//") {
    const auto finAutoridad = resto.find('/', 2);
    std::string_view autoridad =
        resto.substr(2, finAutoridad == std::string_view::npos ? std::string_view::npos : finAutoridad - 2);
    ruta = finAutoridad == std::string_view::npos ? std::string_view() : resto.substr(finAutoridad);
    // The last "@" marks the end of the user: in "//a@b@c" the host is "c" and the user "a@b".
    if (const auto arroba = autoridad.rfind('@'); arroba != std::string_view::npos) {
      p.usuario = normalizar(autoridad.substr(0, arroba));
      if (!p.usuario) return std::nullopt;
      autoridad = autoridad.substr(arroba + 1);
    }
    // El puerto va tras el último ":" que no esté dentro de un literal IP entre corchetes.
    const auto corchete = autoridad.rfind(']');
    const auto separador = autoridad.rfind(':');
    std::string_view host = autoridad;
    if (separador != std::string_view::npos && (corchete == std::string_view::npos || separador > corchete)) {
      const std::string_view puerto = autoridad.substr(separador + 1);
      host = autoridad.substr(0, separador);
      // Five digits at most keep the sum below at 99999 or less, so it can't overflow before the
      // range check.
      if (puerto.size() > 5) return std::nullopt;
      int valor = 0;
      for (char c : puerto) {
        if (!cifra(c)) return std::nullopt;
        valor = valor * 10 + (c - '0');
      }
      if (valor > 65535) return std::nullopt;
      // "host:" is accepted and leaves the port at -1, as if it had not been written.
      if (!puerto.empty()) p.puerto = valor;
    }
    if (!host.empty() && host.front() == '[') {
      if (host.size() < 3 || host.back() != ']') return std::nullopt;
      host = host.substr(1, host.size() - 2);
    } else if (host.find_first_of("[]:") != std::string_view::npos) {
      // A colon left over after removing the port, as in "a:b:80", is refused here.
      return std::nullopt;
    }
    auto h = normalizar(host);
    if (!h) return std::nullopt;
    p.host = std::move(*h);
  }
  auto r = normalizar(ruta);
  if (!r) return std::nullopt;
  // Runs after normalizar so that "%2e%2e" already counts as "..". An empty path stays empty and
  // does not become "/".
  p.ruta = sinSegmentosPunto(*r);
  return p;
}

}  // namespace trovak::browser22
