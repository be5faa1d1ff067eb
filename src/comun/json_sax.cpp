/*
 * Scans JSON text in a single forward pass, with p_ as the cursor and fin_ as the limit.
 * siguiente() returns one event per call and keeps its place in estado_, while empujar() runs the
 * same grammar in one loop and keeps its place in the control flow. Both share the string, number
 * and literal readers, as well as pila_, which holds the open containers so that nesting does not
 * recurse. Strings and keys land in buf_ and numbers in numero_; the next one read overwrites
 * them, so a caller must take what it needs before asking for more.
 */
#include "comun/json_sax.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace trovak {

namespace {

// Strings whose raw length exceeds this many bytes get their buffer reserved up front; shorter
// ones grow as they are appended.
constexpr std::size_t kReservaMinima = 4096;

// Only these four characters count as JSON whitespace; std::isspace would also let through
// vertical tab and form feed.
bool esEspacio(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool esDigito(char c) { return c >= '0' && c <= '9'; }

int valorHex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Appends a code point as one to four bytes: 0xF1 becomes 0xC0|3 = 0xC3 and 0x80|0x31 = 0xB1.
// Nothing is checked here; leerCadena discards lone surrogates beforehand, and its pair formula
// cannot exceed 0x10FFFF.
void anexarUTF8(std::string& s, std::uint32_t cp) {
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    s += static_cast<char>(0xC0 | (cp >> 6));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    s += static_cast<char>(0xE0 | (cp >> 12));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (cp >> 18));
    s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

LectorJSON::LectorJSON(std::string_view texto, NumerosGrandesJSON grandes)
    : p_(texto.data()), fin_(texto.data() + texto.size()), grandes_(grandes) {}

// For `[1]` the calls give abrirLista, numero, cerrarLista and fin. A container is reported as
// open before it enters pila_; the push waits until the next call shows that it is not empty.
LectorJSON::Evento LectorJSON::siguiente() {
  switch (estado_) {
    case Estado::valor:
      return valor();
    case Estado::primeraClave:
      // Tras `{`: un objeto vacío o su primera clave.
      saltarEspacio();
      if (p_ != fin_ && *p_ == '}') {
        ++p_;
        // The empty object was not pushed, so there is nothing to pop, and pila_ still describes
        // its parent.
        estado_ = Estado::trasValor;
        return Evento::cerrarObjeto;
      }
      pila_.push_back('{');
      return clave();
    case Estado::sinDosPuntos:
      // The previous call delivered the key and found no colon after it; the error comes out now.
      return terminar(Evento::sintaxis);
    case Estado::primerElemento:
      // Tras `[`: una lista vacía o su primer elemento.
      saltarEspacio();
      if (p_ != fin_ && *p_ == ']') {
        ++p_;
        estado_ = Estado::trasValor;
        return Evento::cerrarLista;
      }
      pila_.push_back('[');
      return valor();
    case Estado::trasValor:
      return trasValor();
    case Estado::terminado:
      break;
  }
  return final_;
}

// Stores the final event so that later calls to siguiente() repeat it without moving p_.
LectorJSON::Evento LectorJSON::terminar(Evento e) {
  estado_ = Estado::terminado;
  final_ = e;
  return e;
}

// Un valor empieza aquí.
LectorJSON::Evento LectorJSON::valor() {
  saltarEspacio();
  if (p_ == fin_) return terminar(Evento::sintaxis);
  // Set before the switch because it is right for every scalar; the container cases and terminar()
  // overwrite it.
  estado_ = Estado::trasValor;
  switch (*p_) {
    case '{':
      ++p_;
      estado_ = Estado::primeraClave;
      return Evento::abrirObjeto;
    case '[':
      ++p_;
      estado_ = Estado::primerElemento;
      return Evento::abrirLista;
    case '"':
      ++p_;
      if (!leerCadena()) return terminar(Evento::sintaxis);
      return Evento::cadena;
    case 't':
      if (!literal("true")) return terminar(Evento::sintaxis);
      logico_ = true;
      return Evento::logico;
    case 'f':
      if (!literal("false")) return terminar(Evento::sintaxis);
      logico_ = false;
      return Evento::logico;
    case 'n':
      if (!literal("null")) return terminar(Evento::sintaxis);
      return Evento::nulo;
    default:
      // Any other character ends here too, and leerNumero rejects it unless it is a digit or a
      // minus sign. That is how the `]` in `[1,]` becomes a syntax error.
      return leerNumero();
  }
}

// `"clave"` y los dos puntos que la siguen. Sin ellos la clave se entrega igual y el error
// llega con el evento siguiente.
LectorJSON::Evento LectorJSON::clave() {
  // Callers must have skipped whitespace already. After a comma only a quote is accepted, so
  // `{"a":1,}` fails at the brace.
  if (p_ == fin_ || *p_ != '"') return terminar(Evento::sintaxis);
  ++p_;
  if (!leerCadena()) return terminar(Evento::sintaxis);
  saltarEspacio();
  if (p_ != fin_ && *p_ == ':') {
    ++p_;
    estado_ = Estado::valor;
  } else {
    estado_ = Estado::sinDosPuntos;
  }
  return Evento::clave;
}

// Un valor terminó: cerrar un contenedor o pasar al siguiente elemento o clave.
LectorJSON::Evento LectorJSON::trasValor() {
  saltarEspacio();
  // With no container open, the top-level value is complete: `1 ` ends in fin, and `1 2` in
  // restoTrasDocumento.
  if (pila_.empty()) return terminar(p_ == fin_ ? Evento::fin : Evento::restoTrasDocumento);
  if (p_ == fin_) return terminar(Evento::sintaxis);
  const char c = *p_++;
  if (pila_.back() == '{') {
    if (c == ',') {
      saltarEspacio();
      return clave();
    }
    if (c != '}') return terminar(Evento::sintaxis);
    // estado_ stays at trasValor, since the container just closed is itself a finished value of
    // its parent.
    pila_.pop_back();
    return Evento::cerrarObjeto;
  }
  if (c == ',') return valor();
  if (c != ']') return terminar(Evento::sintaxis);
  pila_.pop_back();
  return Evento::cerrarLista;
}

void LectorJSON::saltarEspacio() {
  while (p_ != fin_ && esEspacio(*p_)) ++p_;
}

// Compares the length first so that the view cannot run past fin_, and moves p_ only on a match.
// What follows the word is not examined: `truex` yields the boolean, and the `x` fails in the next
// step.
bool LectorJSON::literal(std::string_view palabra) {
  if (static_cast<std::size_t>(fin_ - p_) < palabra.size() ||
      std::string_view(p_, palabra.size()) != palabra) {
    return false;
  }
  p_ += palabra.size();
  return true;
}

// Cuatro dígitos hexadecimales de un escape \u.
bool LectorJSON::hex4(std::uint32_t& cp) {
  if (fin_ - p_ < 4) return false;
  cp = 0;
  for (int i = 0; i < 4; ++i) {
    const int v = valorHex(p_[i]);
    if (v < 0) return false;
    // Each digit shifts the previous ones by four bits: "00f1" goes 0, 0, 15, 241. p_ advances
    // only once all four are valid.
    cp = cp * 16 + static_cast<std::uint32_t>(v);
  }
  p_ += 4;
  return true;
}

// Largo de la secuencia UTF-8 válida que empieza en p_ (0 si no lo es).
std::size_t LectorJSON::largoUTF8() const {
  // Needs p_ != fin_, because b(0) is read without a check. The unsigned cast matters where char
  // is signed: otherwise bytes from 0x80 up would be negative and miss the ranges below.
  const auto b = [this](std::ptrdiff_t i) { return static_cast<unsigned char>(p_[i]); };
  // Tests the limit before reading, so a sequence cut off by the end of the text counts as
  // invalid.
  const auto cont = [&](std::ptrdiff_t i) { return p_ + i < fin_ && (b(i) & 0xC0) == 0x80; };
  const unsigned c = b(0);
  // 0xC0 and 0xC1 could only start overlong forms, and 0x80 to 0xBF are continuation bytes; none
  // of them matches a range, so they reach the final return 0.
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    if (c == 0xE0 && b(1) < 0xA0) return 0;   // forma larga
    if (c == 0xED && b(1) >= 0xA0) return 0;  // sustitutos
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    // Below 0x90 the code point would fit in three bytes; in the next line, 0x90 or more after
    // 0xF4 would exceed 0x10FFFF.
    if (c == 0xF0 && b(1) < 0x90) return 0;
    if (c == 0xF4 && b(1) >= 0x90) return 0;
    return 4;
  }
  return 0;
}

// Bytes desde p_ hasta la comilla que cierra la cadena (o hasta el final del texto): una
// cota del largo de la cadena sin escapes.
std::size_t LectorJSON::largoHastaComilla() const {
  const char* q = p_;
  for (;;) {
    q = static_cast<const char*>(std::memchr(q, '"', static_cast<std::size_t>(fin_ - q)));
    if (!q) return static_cast<std::size_t>(fin_ - p_);
    // La comilla cierra si la preceden un número par de barras invertidas.
    std::size_t barras = 0;
    // In `a\"b"` the first quote follows one backslash and is skipped; in `a\\"` it follows two,
    // which escape each other, so it closes. Counting stops at p_, the start of the content.
    for (const char* b = q; b > p_ && b[-1] == '\\'; --b) ++barras;
    if (barras % 2 == 0) return static_cast<std::size_t>(q - p_);
    ++q;
  }
}

// Lee el resto de una cadena (tras la comilla de apertura) en buf_.
bool LectorJSON::leerCadena() {
  // Also needed because a handler or caller may have moved the previous contents out, which leaves
  // the string in an unspecified state.
  buf_.clear();
  // Una cadena larga (un CSV entero) se reserva de una vez: crecer por duplicación
  // copiaría varias veces megabytes de texto.
  if (const std::size_t largo = largoHastaComilla(); largo > kReservaMinima) buf_.reserve(largo);
  for (;;) {
    // Tramo de bytes ASCII que no necesitan tratamiento.
    const char* inicio = p_;
    while (p_ != fin_) {
      const unsigned char c = static_cast<unsigned char>(*p_);
      if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') break;
      ++p_;
    }
    // The whole run is copied in one append; it may be empty when a special byte comes first.
    buf_.append(inicio, p_);
    if (p_ == fin_) return false;
    const unsigned char c = static_cast<unsigned char>(*p_);
    if (c == '"') {
      ++p_;
      return true;
    }
    if (c < 0x20) return false;
    if (c >= 0x80) {
      // Multibyte sequences are validated and then copied as they are.
      const std::size_t n = largoUTF8();
      if (n == 0) return false;
      buf_.append(p_, n);
      p_ += n;
      continue;
    }
    // Escape.
    ++p_;
    if (p_ == fin_) return false;
    switch (*p_++) {
      case '"':
        buf_ += '"';
        break;
      case '\\':
        buf_ += '\\';
        break;
      case '/':
        buf_ += '/';
        break;
      case 'b':
        buf_ += '\b';
        break;
      case 'f':
        buf_ += '\f';
        break;
      case 'n':
        buf_ += '\n';
        break;
      case 'r':
        buf_ += '\r';
        break;
      case 't':
        buf_ += '\t';
        break;
      case 'u': {
        std::uint32_t cp;
        if (!hex4(cp)) return false;
        if (cp >= 0xDC00 && cp <= 0xDFFF) return false;  // sustituto bajo suelto
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          std::uint32_t bajo;
          if (fin_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
          p_ += 2;
          if (!hex4(bajo) || bajo < 0xDC00 || bajo > 0xDFFF) return false;
          // Each half contributes ten bits: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 =
          // 0x1F600.
          cp = 0x10000 + ((cp - 0xD800) << 10) + (bajo - 0xDC00);
        }
        anexarUTF8(buf_, cp);
        break;
      }
      default:
        return false;
    }
  }
}

// -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
LectorJSON::Evento LectorJSON::leerNumero() {
  NumeroJSON& n = numero_;
  // Clears the previous number, so that its flags and its value in another field do not survive.
  n = NumeroJSON{};
  const char* inicio = p_;
  if (p_ != fin_ && *p_ == '-') ++p_;
  if (p_ == fin_ || !esDigito(*p_)) return terminar(Evento::sintaxis);
  // A leading zero stands alone: `012` is read as 0 and the `1` is left for the caller, which
  // rejects it as neither a separator nor a closing bracket.
  if (*p_ == '0') {
    ++p_;
  } else {
    while (p_ != fin_ && esDigito(*p_)) ++p_;
  }
  bool entero = true;
  if (p_ != fin_ && *p_ == '.') {
    entero = false;
    ++p_;
    if (p_ == fin_ || !esDigito(*p_)) return terminar(Evento::sintaxis);
    while (p_ != fin_ && esDigito(*p_)) ++p_;
  }
  if (p_ != fin_ && (*p_ == 'e' || *p_ == 'E')) {
    entero = false;
    ++p_;
    if (p_ != fin_ && (*p_ == '+' || *p_ == '-')) ++p_;
    if (p_ == fin_ || !esDigito(*p_)) return terminar(Evento::sintaxis);
    while (p_ != fin_ && esDigito(*p_)) ++p_;
  }
  n.LiteralEntero = entero;
  if (entero) {
    // The sign picks the field, so non-negative integers have the full unsigned range, up to
    // 18446744073709551615. One more does not fit: it continues below as a real, with
    // LiteralEntero still true.
    if (*inicio == '-') {
      n.clase = NumeroJSON::Clase::entero;
      if (auto r = std::from_chars(inicio, p_, n.Entero); r.ec == std::errc() && r.ptr == p_) {
        return Evento::numero;
      }
    } else {
      n.clase = NumeroJSON::Clase::natural;
      if (auto r = std::from_chars(inicio, p_, n.Natural); r.ec == std::errc() && r.ptr == p_) {
        return Evento::numero;
      }
    }
    // No cabe en 64 bits: se lee como real.
  }
  n.clase = NumeroJSON::Clase::real;
  const auto r = std::from_chars(inicio, p_, n.Real);
  if (r.ec == std::errc()) return Evento::numero;
  // Fuera de rango: un valor diminuto se redondea (a cero); uno enorme no cabe.
  const std::string copia(inicio, p_);
  // std::from_chars reports the same error for too small and too large and leaves Real untouched.
  // strtod tells them apart, 1e-400 giving zero and 1e400 infinity, but needs the null-terminated
  // copy.
  n.Real = std::strtod(copia.c_str(), nullptr);
  if (std::isfinite(n.Real)) return Evento::numero;
  if (grandes_ == NumerosGrandesJSON::terminar) return terminar(Evento::numeroFueraDeRango);
  n.FueraDeRango = true;
  return Evento::numero;
}

// El mismo recorrido que siguiente(), empujando los eventos en un solo bucle: pedirlos uno a
// uno cuesta en torno a un 10 % más en textos de millones de valores pequeños.
RecorridoJSON LectorJSON::empujar(ManejadorJSON& m) {
  // Only called when leerNumero did not return numero, which leaves sintaxis and
  // numeroFueraDeRango.
  const auto error = [](Evento e) {
    return e == Evento::numeroFueraDeRango ? RecorridoJSON::numeroFueraDeRango : RecorridoJSON::sintaxis;
  };
  // Lee `"clave"` y `:`, con el espacio que haya, y avisa al manejador.
  const auto claveYDosPuntos = [&]() {
    if (p_ == fin_ || *p_ != '"') return RecorridoJSON::sintaxis;
    ++p_;
    if (!leerCadena()) return RecorridoJSON::sintaxis;
    // The key is delivered before the colon is checked, in the same order as clave(), so `{"a"}`
    // produces the key and then the error in both forms.
    if (!m.clave(buf_)) return RecorridoJSON::detenido;
    saltarEspacio();
    if (p_ == fin_ || *p_ != ':') return RecorridoJSON::sintaxis;
    ++p_;
    saltarEspacio();
    // Here completo only means that the loop may go on, with p_ on the first character of the
    // value.
    return RecorridoJSON::completo;
  };
  saltarEspacio();
  for (;;) {
    // Un valor empieza aquí.
    if (p_ == fin_) return RecorridoJSON::sintaxis;
    // In this switch, `break` means a value has finished and falls into the closing loop;
    // `continue` means a container has opened and its first value comes next.
    switch (*p_) {
      case '{':
        ++p_;
        if (!m.abrirObjeto()) return RecorridoJSON::detenido;
        saltarEspacio();
        if (p_ != fin_ && *p_ == '}') {
          ++p_;
          if (!m.cerrarObjeto()) return RecorridoJSON::detenido;
          break;
        }
        pila_.push_back('{');
        if (auto r = claveYDosPuntos(); r != RecorridoJSON::completo) return r;
        continue;
      case '[':
        ++p_;
        if (!m.abrirLista()) return RecorridoJSON::detenido;
        saltarEspacio();
        if (p_ != fin_ && *p_ == ']') {
          ++p_;
          if (!m.cerrarLista()) return RecorridoJSON::detenido;
          break;
        }
        pila_.push_back('[');
        continue;
      case '"':
        ++p_;
        if (!leerCadena()) return RecorridoJSON::sintaxis;
        if (!m.cadena(buf_)) return RecorridoJSON::detenido;
        break;
      case 't':
        if (!literal("true")) return RecorridoJSON::sintaxis;
        if (!m.logico(true)) return RecorridoJSON::detenido;
        break;
      case 'f':
        if (!literal("false")) return RecorridoJSON::sintaxis;
        if (!m.logico(false)) return RecorridoJSON::detenido;
        break;
      case 'n':
        if (!literal("null")) return RecorridoJSON::sintaxis;
        if (!m.nulo()) return RecorridoJSON::detenido;
        break;
      default: {
        if (const Evento e = leerNumero(); e != Evento::numero) return error(e);
        if (!m.numero(numero_)) return RecorridoJSON::detenido;
        break;
      }
    }
    // Un valor terminó: cerrar contenedores o pasar al siguiente elemento.
    for (;;) {
      saltarEspacio();
      // This is the only exit with completo for the whole document.
      if (pila_.empty()) return p_ == fin_ ? RecorridoJSON::completo : RecorridoJSON::restoTrasDocumento;
      if (p_ == fin_) return RecorridoJSON::sintaxis;
      const char c = *p_++;
      if (pila_.back() == '{') {
        if (c == ',') {
          saltarEspacio();
          if (auto r = claveYDosPuntos(); r != RecorridoJSON::completo) return r;
          // Leaves only the closing loop; the outer one then reads the value of the new key. After
          // a closing bracket there is no break, so `]]}` is resolved without returning to the
          // outer loop.
          break;
        }
        if (c != '}') return RecorridoJSON::sintaxis;
        pila_.pop_back();
        if (!m.cerrarObjeto()) return RecorridoJSON::detenido;
      } else {
        if (c == ',') {
          saltarEspacio();
          break;
        }
        if (c != ']') return RecorridoJSON::sintaxis;
        pila_.pop_back();
        if (!m.cerrarLista()) return RecorridoJSON::detenido;
      }
    }
  }
}

RecorridoJSON recorrerJSON(std::string_view texto, ManejadorJSON& manejador, NumerosGrandesJSON grandes) {
  // The reader is temporary and used for a single pass; `texto` and `manejador` only need to
  // outlive this call.
  return LectorJSON(texto, grandes).empujar(manejador);
}

}  // namespace trovak
