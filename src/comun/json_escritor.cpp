/*
 * Builds compact JSON text by appending to a single string. Each value or key first passes through
 * antesDeValor, which decides whether a comma is due from a stack with one flag per open container
 * and a mark left by the last key. Strings and doubles are formatted by free functions that the
 * standalone helpers at the end also use. The caller must keep the calls in a valid order, with
 * keys inside objects and each opening matched by its closing.
 */
#include "comun/json_escritor.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace trovak {

namespace {

constexpr char kHex[] = "0123456789abcdef";

void escaparU(std::string& s, unsigned codigo) {
  s += "\\u";
  s += kHex[(codigo >> 12) & 0xF];
  s += kHex[(codigo >> 8) & 0xF];
  s += kHex[(codigo >> 4) & 0xF];
  s += kHex[codigo & 0xF];
}

// Largo de la secuencia UTF-8 válida que empieza en p (0 si no es válida).
std::size_t largoUTF8(std::string_view v, std::size_t p) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(v[i]); };
  const unsigned c = b(p);
  const auto cont = [&](std::size_t i) { return i < v.size() && (b(i) & 0xC0) == 0x80; };
  // C0 and C1 are left out because they could only start overlong forms of ASCII.
  if (c >= 0xC2 && c <= 0xDF) return cont(p + 1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(p + 1) || !cont(p + 2)) return 0;
    if (c == 0xE0 && b(p + 1) < 0xA0) return 0;   // forma larga
    if (c == 0xED && b(p + 1) >= 0xA0) return 0;  // sustitutos
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(p + 1) || !cont(p + 2) || !cont(p + 3)) return 0;
    // Below 90 the second byte would make an overlong form; after F4, 90 or more would pass
    // U+10FFFF.
    if (c == 0xF0 && b(p + 1) < 0x90) return 0;
    if (c == 0xF4 && b(p + 1) >= 0x90) return 0;
    return 4;
  }
  return 0;
}

// Tabla de los bytes ASCII imprimibles que se escriben tal cual.
struct TablaSinEscape {
  // Bytes from 0x80 up stay false, which sends them to the UTF-8 check instead of being copied
  // blindly.
  bool valor[256] = {};
  constexpr TablaSinEscape() {
    for (int c = 0x20; c < 0x80; ++c) valor[c] = c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
  }
};
constexpr TablaSinEscape kSinEscape;

bool sinEscape(unsigned char c) { return kSinEscape.valor[c]; }

// Escribe `v` entre comillas, con los escapes, seguida de `cola` si no es 0.
void escribirCadena(std::string& s, std::string_view v, char cola = 0) {
  std::size_t limpio = 0;
  while (limpio < v.size() && sinEscape(static_cast<unsigned char>(v[limpio]))) ++limpio;
  // 61 bytes plus two quotes and the optional tail fill the 64-byte buffer exactly; raising one
  // limit means raising the other.
  if (limpio == v.size() && v.size() <= 61) {
    // Caso habitual (claves, palabras de estado): se escribe de una sola vez.
    char buf[64];
    char* p = buf;
    *p++ = '"';
    std::memcpy(p, v.data(), v.size());
    p += v.size();
    *p++ = '"';
    if (cola) *p++ = cola;
    s.append(buf, p);
    return;
  }
  s += '"';
  for (std::size_t i = 0; i < v.size();) {
    // Los tramos sin escapes se copian de una vez.
    std::size_t j = i;
    while (j < v.size() && sinEscape(static_cast<unsigned char>(v[j]))) ++j;
    if (j > i) {
      s.append(v.data() + i, j - i);
      i = j;
      continue;
    }
    const unsigned char c = static_cast<unsigned char>(v[i]);
    if (c < 0x80) {
      switch (c) {
        case '"':
          s += "\\\"";
          break;
        case '\\':
          s += "\\\\";
          break;
        case '\n':
          s += "\\n";
          break;
        case '\r':
          s += "\\r";
          break;
        case '\t':
          s += "\\t";
          break;
        case '<':
        case '>':
        case '&':
          escaparU(s, c);
          break;
        default:
          if (c < 0x20)
            escaparU(s, c);
          else
            s += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    const std::size_t n = largoUTF8(v, i);
    if (n == 0) {  // byte que no forma UTF-8 válido: carácter de reemplazo
      escaparU(s, 0xFFFD);
      // Advances a single byte, so a truncated sequence yields one replacement per bad byte and
      // the valid character after it is kept.
      ++i;
      continue;
    }
    // E2 80 A8 and E2 80 A9 are U+2028 and U+2029, valid in JSON but line terminators in older
    // JavaScript, hence the escape.
    if (n == 3 && c == 0xE2 && static_cast<unsigned char>(v[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(v[i + 2]) == 0xA8 || static_cast<unsigned char>(v[i + 2]) == 0xA9)) {
      escaparU(s, static_cast<unsigned char>(v[i + 2]) == 0xA8 ? 0x2028 : 0x2029);
    } else {
      s.append(v.substr(i, n));
    }
    i += n;
  }
  s += '"';
  if (cola) s += cola;
}

void escribirReal(std::string& s, double x) {
  // JSON has no form for NaN or infinity.
  if (!std::isfinite(x)) {
    s += "null";
    return;
  }
  // Caso habitual de los informes: milisegundos redondeados a centésimas. Si x es el double
  // más cercano a k/100 con |k| < 10^15, k/100 sin ceros finales es su forma más corta
  // (dos decimales distintos de hasta 15 cifras nunca dan el mismo double).
  const double centesimas = std::round(x * 100);
  // 12.5 gives 1250 hundredths: whole part 12, remainder 50, written "12.5". 1.125 rounds to 113,
  // and 1.13 is not equal to x, so it takes the general path.
  if (std::fabs(centesimas) < 1e15 && centesimas / 100 == x) {
    const auto k = static_cast<std::int64_t>(std::fabs(centesimas));
    char buf[24];
    char* p = buf;
    // The sign is written apart because k is absolute: -0.5 has whole part 0 and would lose it.
    // Negative zero comes out as "-0".
    if (std::signbit(x)) *p++ = '-';
    p = std::to_chars(p, buf + sizeof buf, k / 100).ptr;
    const int resto = static_cast<int>(k % 100);
    if (resto != 0) {
      *p++ = '.';
      *p++ = static_cast<char>('0' + resto / 10);
      // A second decimal of zero is dropped, but 7.05 keeps both digits because the tenths are
      // always written.
      if (resto % 10 != 0) *p++ = static_cast<char>('0' + resto % 10);
    }
    s.append(buf, p);
    return;
  }
  // Dígitos más cortos que vuelven al mismo valor, en forma científica ("d.ddde±X").
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  const std::string_view t(buf, static_cast<std::size_t>(r.ptr - buf));
  const auto e = t.find('e');
  int exponente = 0;
  const char* inicioExp = t.data() + e + 1;
  if (*inicioExp == '+') ++inicioExp;
  std::from_chars(inicioExp, t.data() + t.size(), exponente);
  const double a = std::fabs(x);
  // Very small or very large magnitudes keep the exponent; the rest are rewritten in fixed
  // notation below.
  if (a != 0 && (a < 1e-6 || a >= 1e21)) {
    // "1e-07" → "1e-7": el exponente sin ceros a la izquierda.
    s.append(t.substr(0, e + 2));
    s += std::to_string(exponente < 0 ? -exponente : exponente);
    return;
  }
  // Misma cifra en notación fija: los dígitos más cortos, completados con ceros.
  char cifras[32];
  // Gathers the mantissa digits without sign or point: "1.25e-03" leaves "125".
  std::size_t n = 0;
  for (std::size_t i = 0; i < e; ++i) {
    if (t[i] >= '0' && t[i] <= '9') cifras[n++] = t[i];
  }
  const std::string_view digitos(cifras, n);
  if (t[0] == '-') s += '-';
  const int enteros = exponente + 1;  // cifras antes de la coma
  // With 0.00125 the exponent is -3 and enteros is -2, so two zeros go between "0." and "125".
  if (enteros <= 0) {
    s += "0.";
    s.append(static_cast<std::size_t>(-enteros), '0');
    s += digitos;
  } else if (static_cast<std::size_t>(enteros) >= digitos.size()) {
    // All digits fall before the point: 1e15 has the single digit "1" and enteros 16, so 15 zeros
    // are added.
    s += digitos;
    s.append(static_cast<std::size_t>(enteros) - digitos.size(), '0');
  } else {
    // The point falls among the digits: 1.125 has enteros 1, which splits "1125" into "1" and
    // "125".
    s.append(digitos.substr(0, static_cast<std::size_t>(enteros)));
    s += '.';
    s.append(digitos.substr(static_cast<std::size_t>(enteros)));
  }
}

}  // namespace

// In {"a":1,"b":2} the key "a" finds the flag true and adds no comma, its value only clears the
// key mark, and the key "b" adds the comma. At the top level the stack is empty and nothing is
// written.
void EscritorJSON::antesDeValor() {
  if (trasClave_) {
    trasClave_ = false;
    return;
  }
  if (!primero_.empty()) {
    if (!primero_.back()) salida_ += ',';
    primero_.back() = false;
  }
}

void EscritorJSON::abrirObjeto() {
  antesDeValor();
  salida_ += '{';
  primero_.push_back(true);
}

void EscritorJSON::cerrarObjeto() {
  salida_ += '}';
  // Needs a matching open container: popping an empty stack is undefined behaviour. The outer
  // container's flag was already cleared on opening.
  primero_.pop_back();
}

void EscritorJSON::abrirLista() {
  antesDeValor();
  salida_ += '[';
  primero_.push_back(true);
}

void EscritorJSON::cerrarLista() {
  salida_ += ']';
  primero_.pop_back();
}

void EscritorJSON::clave(std::string_view nombre) {
  antesDeValor();
  escribirCadena(salida_, nombre, ':');
  // Makes the next value follow the colon without a comma; the key already counted as the element.
  trasClave_ = true;
}

void EscritorJSON::cadena(std::string_view valor) {
  antesDeValor();
  escribirCadena(salida_, valor);
}

void EscritorJSON::entero(std::int64_t valor) {
  antesDeValor();
  // The longest 64-bit integer takes 20 characters with its sign, so the conversion always fits.
  char buf[24];
  salida_.append(buf, std::to_chars(buf, buf + sizeof buf, valor).ptr);
}

void EscritorJSON::natural(std::uint64_t valor) {
  antesDeValor();
  salida_ += std::to_string(valor);
}

void EscritorJSON::real(double valor) {
  antesDeValor();
  escribirReal(salida_, valor);
}

void EscritorJSON::logico(bool valor) {
  antesDeValor();
  salida_ += valor ? "true" : "false";
}

void EscritorJSON::nulo() {
  antesDeValor();
  salida_ += "null";
}

// Inserted without escaping or checking, so `json` must be one complete JSON value; only the comma
// is handled here.
void EscritorJSON::crudo(std::string_view json) {
  antesDeValor();
  salida_ += json;
}

void EscritorJSON::campo(std::string_view nombre, std::string_view valor) {
  clave(nombre);
  cadena(valor);
}
void EscritorJSON::campo(std::string_view nombre, std::int64_t valor) {
  clave(nombre);
  entero(valor);
}
void EscritorJSON::campo(std::string_view nombre, double valor) {
  clave(nombre);
  real(valor);
}
void EscritorJSON::campo(std::string_view nombre, bool valor) {
  clave(nombre);
  logico(valor);
}

// The optional overloads write null when there is no value, so the key stays present; leaving a
// field out is up to the caller.
void EscritorJSON::campo(std::string_view nombre, const std::optional<double>& valor) {
  clave(nombre);
  if (valor)
    real(*valor);
  else
    nulo();
}
void EscritorJSON::campo(std::string_view nombre, const std::optional<std::int64_t>& valor) {
  clave(nombre);
  if (valor)
    entero(*valor);
  else
    nulo();
}
void EscritorJSON::campo(std::string_view nombre, const std::optional<std::string>& valor) {
  clave(nombre);
  if (valor)
    cadena(*valor);
  else
    nulo();
}
void EscritorJSON::campo(std::string_view nombre, const std::optional<bool>& valor) {
  clave(nombre);
  if (valor)
    logico(*valor);
  else
    nulo();
}

// Returns the quoted and escaped string on its own, with no container or comma state.
std::string cadenaJSON(std::string_view valor) {
  std::string s;
  escribirCadena(s, valor);
  return s;
}

// Same number format as EscritorJSON::real, including "null" for non-finite values.
std::string realJSON(double valor) {
  std::string s;
  escribirReal(s, valor);
  return s;
}

}  // namespace trovak
