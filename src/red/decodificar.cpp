/*
 * Turns JSON text into typed values in one pass, pulling events from a strict reader and writing
 * straight into the destination. leerDocumentoJSON creates the source and runs the caller's dump
 * function, which ends up in the decodificar overloads here, one value per call. On failure the
 * error travels back up while the levels it crosses add their key or index to the path kept in the
 * source. Read failures and an exhausted budget are also stored there, and they override whatever
 * error the dump returned.
 */
#include "red/decodificar.h"

#include <cmath>
#include <limits>

#include "comun/json_sax.h"

namespace trovak {

namespace {

// Memoria de elementos que admite un documento, por byte de texto. Un informe real ocupa en
// sus registros menos que su propio texto; millones de elementos vacíos ("{}," son tres
// bytes por un registro de cientos) lo pasan enseguida.
constexpr std::size_t kPresupuestoPorByte = 2;
// Floor that lets short texts hold records larger than themselves. A 1000-byte text gets 65536 +
// 2000 = 67536 bytes, enough for 225 elements of 300 bytes; the next one is refused.
constexpr std::size_t kPresupuestoMinimo = 64 * 1024;

const char* nombreEvento(LectorJSON::Evento e) {
  switch (e) {
    case LectorJSON::Evento::nulo:
      return "null";
    case LectorJSON::Evento::logico:
      return "un booleano";
    case LectorJSON::Evento::numero:
      return "un número";
    case LectorJSON::Evento::cadena:
      return "una cadena";
    case LectorJSON::Evento::abrirLista:
      return "una lista";
    case LectorJSON::Evento::abrirObjeto:
      return "un objeto";
    default:
      return "un valor";
  }
}

Error motivo(std::string texto, CodigoError codigo = CodigoError::invalido) {
  return Error{std::move(texto), codigo};
}

// Also serves as a marker: leerDocumentoJSON compares the stored failure with this text to choose
// the error code.
constexpr std::string_view kSinPresupuesto = "demasiados elementos para el tamaño del documento";

}  // namespace

FuenteJSON::FuenteJSON(std::string_view texto, ClavesDesconocidas desconocidas)
    : lector_(texto),
      desconocidas_(desconocidas),
      presupuesto_(kPresupuestoMinimo + kPresupuestoPorByte * texto.size()) {}

// Keeps the first failure, since later ones are consequences of it. siguiente() calls this for
// just two events, so whatever is not a syntax error is a number out of range.
void FuenteJSON::anotarFallo() {
  if (!fallo_.empty()) return;
  fallo_ = actual_ == Evento::sintaxis ? "texto JSON no válido" : "número fuera de rango";
}

// A stored read failure wins over the type mismatch, so callers can send every unexpected event
// here, broken text included.
Error FuenteJSON::errorTipo(std::string_view esperado) const {
  if (!fallo_.empty()) return motivo(fallo_);
  return motivo("se esperaba " + std::string(esperado) + " y llegó " + nombreEvento(actual_));
}

// Compares before subtracting because the budget is unsigned and would wrap around. What is spent
// is not given back.
bool FuenteJSON::gastar(std::size_t bytes) {
  if (bytes > presupuesto_) {
    if (fallo_.empty()) fallo_ = kSinPresupuesto;
    return false;
  }
  presupuesto_ -= bytes;
  return true;
}

// Must be called before reading the value, while texto() still holds the key.
Resultado<> FuenteJSON::claveDesconocida() {
  if (desconocidas_ == ClavesDesconocidas::rechazar) {
    anteponer(texto());
    return motivo("clave desconocida");
  }
  // El valor se salta entero, con lo que lleve dentro; la lectura estricta sigue
  // comprobando que es JSON.
  std::size_t hondo = 0;
  // The body runs at least once, so a simple value ends at depth 0 after one event. For [1,[2]]
  // the depth goes 1, 1, 2, 2, 1, 0 and the loop stops.
  do {
    switch (siguiente()) {
      case Evento::abrirObjeto:
      case Evento::abrirLista:
        ++hondo;
        break;
      case Evento::cerrarObjeto:
      case Evento::cerrarLista:
        --hondo;
        break;
      case Evento::nulo:
      case Evento::logico:
      case Evento::numero:
      case Evento::cadena:
      case Evento::clave:
        break;
      default:
        return errorTipo("un valor");
    }
  } while (hondo > 0);
  return {};
}

// The path grows from the inside out: "b", then "[2].b", then "a[2].b". The dot is left out when
// the existing path starts with an index.
void FuenteJSON::anteponer(std::string_view tramo) {
  if (ruta_.empty()) {
    ruta_ = std::string(tramo);
  } else if (ruta_.front() == '[') {
    ruta_.insert(0, tramo);
  } else {
    ruta_.insert(0, 1, '.');
    ruta_.insert(0, tramo);
  }
}

void FuenteJSON::anteponerIndice(std::size_t indice) {
  std::string tramo(1, '[');
  tramo += std::to_string(indice);
  tramo += ']';
  anteponer(tramo);
}

// Once the first value is dumped, one more event is read: anything but the end, even invalid text,
// sets Sobrante instead of failing.
Resultado<LeidoJSON> leerDocumentoJSON(std::string_view texto, const VolcadoJSON& volcar,
                                       ClavesDesconocidas desconocidas) {
  if (texto.substr(0, 3) == "\xEF\xBB\xBF") return motivo("marca de orden de bytes al principio del texto");
  FuenteJSON f(texto, desconocidas);
  Resultado<> r = volcar(f);
  // Un fallo de lectura manda sobre el error con que lo vio el volcado.
  if (!f.falloLectura().empty()) {
    // Returned without a path, because the fault belongs to the document and not to one field.
    return motivo(f.falloLectura(),
                  f.falloLectura() == kSinPresupuesto ? CodigoError::demasiadoGrande : CodigoError::invalido);
  }
  if (!r) {
    Error e = std::move(r).error();
    if (!f.ruta().empty()) e.Texto = f.ruta() + ": " + e.Texto;
    return e;
  }
  // El primer valor terminó bien; lo que falla es lo que le sigue.
  return LeidoJSON{f.siguiente() != FuenteJSON::Evento::fin};
}

namespace detalle {

Error sinPresupuesto() { return motivo(std::string(kSinPresupuesto), CodigoError::demasiadoGrande); }

}  // namespace detalle

Resultado<> decodificar(FuenteJSON& f, std::string& destino) {
  switch (f.siguiente()) {
    case FuenteJSON::Evento::nulo:
      return {};
    case FuenteJSON::Evento::cadena:
      // Moves the text out of the reader to avoid a copy, so texto() no longer holds it
      // afterwards.
      destino = std::move(f.texto());
      return {};
    default:
      return f.errorTipo("una cadena");
  }
}

Resultado<> decodificar(FuenteJSON& f, bool& destino) {
  switch (f.siguiente()) {
    case FuenteJSON::Evento::nulo:
      return {};
    case FuenteJSON::Evento::logico:
      destino = f.logico();
      return {};
    default:
      return f.errorTipo("un booleano");
  }
}

Resultado<> decodificar(FuenteJSON& f, std::int64_t& destino) {
  switch (f.siguiente()) {
    case FuenteJSON::Evento::nulo:
      return {};
    case FuenteJSON::Evento::numero:
      break;
    default:
      return f.errorTipo("un número entero");
  }
  const NumeroJSON& n = f.numero();
  // An integer may arrive as signed or unsigned. The unsigned form is accepted up to
  // 9223372036854775807; one more is out of range.
  switch (n.clase) {
    case NumeroJSON::Clase::entero:
      destino = n.Entero;
      return {};
    case NumeroJSON::Clase::natural:
      if (n.Natural > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return motivo("número entero fuera de rango");
      }
      destino = static_cast<std::int64_t>(n.Natural);
      return {};
    case NumeroJSON::Clase::real:
      break;
  }
  // Un entero demasiado grande para 64 bits llega como real, sin fracción ni exponente.
  if (!n.LiteralEntero) return motivo("se esperaba un número entero, sin fracción ni exponente");
  return motivo("número entero fuera de rango");
}

Resultado<> decodificar(FuenteJSON& f, double& destino) {
  switch (f.siguiente()) {
    case FuenteJSON::Evento::nulo:
      return {};
    case FuenteJSON::Evento::numero:
      break;
    default:
      return f.errorTipo("un número");
  }
  const NumeroJSON& n = f.numero();
  double v = n.Real;
  // Integers are converted from their exact value, and those beyond 2^53 may round:
  // 9007199254740993 becomes 9007199254740992.
  if (n.clase == NumeroJSON::Clase::entero) v = static_cast<double>(n.Entero);
  if (n.clase == NumeroJSON::Clase::natural) v = static_cast<double>(n.Natural);
  // Checked before assigning, so a rejected number leaves the destination as it was.
  if (!std::isfinite(v)) return motivo("número fuera de rango");
  destino = v;
  return {};
}

Resultado<> decodificar(FuenteJSON& f, Tiempo& destino) {
  switch (f.siguiente()) {
    case FuenteJSON::Evento::nulo:
      return {};
    case FuenteJSON::Evento::cadena:
      break;
    default:
      return f.errorTipo("una fecha RFC 3339 en texto");
  }
  auto t = leerRFC3339(f.texto());
  if (!t) return motivo("fecha RFC 3339 no válida");
  destino = *t;
  return {};
}

// Walks the ASCII name one letter at a time while i advances by bytes of the key, since one letter
// may take two or three bytes there. Only a to z are folded, with no dependence on the locale.
bool igualSinMayusculas(std::string_view clave, std::string_view nombre) {
  auto mayuscula = [](unsigned char c) {
    return static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c);
  };
  std::size_t i = 0;
  for (char n : nombre) {
    if (i >= clave.size()) return false;
    const auto c = static_cast<unsigned char>(clave[i]);
    const unsigned char esperada = mayuscula(static_cast<unsigned char>(n));
    if (c < 0x80) {
      if (mayuscula(c) != esperada) return false;
      ++i;
    } else if (esperada == 'K' && clave.substr(i, 3) == "\xE2\x84\xAA") {  // signo kelvin
      i += 3;
    } else if (esperada == 'S' && clave.substr(i, 2) == "\xC5\xBF") {  // ese larga
      i += 2;
    } else {
      return false;
    }
  }
  // Rejects a key with bytes left over: "nombres" against "nombre" stops at i = 6 of 7.
  return i == clave.size();
}

}  // namespace trovak
