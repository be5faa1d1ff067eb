/*
 * Decodes JSON straight into typed destinations, one reader event at a time. leerDocumentoJSON
 * wraps the text in a FuenteJSON and runs the given decoder on it; objects go through
 * decodificarCampos, which matches each key to a field table and calls that field's decoder, down
 * to the scalar overloads. Errors return as values and gain their path on the way up, one piece
 * per level. Reading failures and an exhausted budget are also kept in the FuenteJSON, where they
 * take precedence over the decoder's own error.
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
// The floor lets short texts hold records much larger than their own text: 100 bytes of text get
// 65,536 + 200 = 65,736 bytes of budget.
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

// The path starts empty because the function that finds the error does not know where its value
// sits; callers add that with anteponer.
ErrorJSON motivo(std::string texto) { return ErrorJSON{"", std::move(texto)}; }

}  // namespace

FuenteJSON::FuenteJSON(std::string_view texto)
    : lector_(texto), presupuesto_(kPresupuestoMinimo + kPresupuestoPorByte * texto.size()) {}

// A returned event is delivered again without advancing the reader, so texto(), numero() and
// logico() still belong to it. Only one event can be given back. The first failure stays in fallo_
// and later ones do not replace it.
FuenteJSON::Evento FuenteJSON::siguiente() {
  if (devuelto_) {
    devuelto_ = false;
    return actual_;
  }
  actual_ = lector_.siguiente();
  if (fallo_.empty()) {
    if (actual_ == Evento::sintaxis) fallo_ = "texto JSON no válido";
    if (actual_ == Evento::numeroFueraDeRango) fallo_ = "número fuera de rango";
  }
  return actual_;
}

ErrorJSON FuenteJSON::errorTipo(std::string_view esperado) const {
  if (!fallo_.empty()) return motivo(fallo_);
  return motivo("se esperaba " + std::string(esperado) + " y llegó " + nombreEvento(actual_));
}

bool FuenteJSON::gastar(std::size_t bytes) {
  // Compared before subtracting, since an unsigned budget would wrap around to a huge value. Spent
  // bytes are never refunded, so a repeated map key pays each time.
  if (bytes > presupuesto_) {
    if (fallo_.empty()) fallo_ = "demasiados elementos para el tamaño del documento";
    return false;
  }
  presupuesto_ -= bytes;
  return true;
}

// The order of the checks decides what is reported. A reading failure comes out without a path,
// even if the decoder had built one. Bad text after a complete first value, as in "{} x", sets
// only Sobrante, because fallo_ is not consulted again after that last read.
LecturaJSON leerDocumentoJSON(std::string_view texto, const VolcadoJSON& volcar) {
  LecturaJSON r;
  if (texto.substr(0, 3) == "\xEF\xBB\xBF") {
    r.Error = motivo("marca de orden de bytes al principio del texto");
    return r;
  }
  FuenteJSON f(texto);
  ResultadoJSON e = volcar(f);
  // Un fallo de lectura manda sobre el error con que lo vio el volcado.
  if (!f.falloLectura().empty()) {
    r.Error = motivo(f.falloLectura());
    return r;
  }
  if (e) {
    r.Error = std::move(e);
    return r;
  }
  // El primer valor terminó bien; lo que falla es lo que le sigue.
  r.Sobrante = f.siguiente() != FuenteJSON::Evento::fin;
  return r;
}

namespace detalle {

// Pieces arrive from the inside out, and a dot is added only before a name. For a bad field "b" in
// element 3 of list "a", the path grows from "b" to "[3].b" and then to "a[3].b".
void anteponer(ErrorJSON& e, std::string_view tramo) {
  if (e.Ruta.empty()) {
    e.Ruta = std::string(tramo);
  } else if (e.Ruta.front() == '[') {
    e.Ruta = std::string(tramo) + e.Ruta;
  } else {
    e.Ruta = std::string(tramo) + "." + e.Ruta;
  }
}

void anteponerIndice(ErrorJSON& e, std::size_t indice) {
  std::string tramo(1, '[');
  tramo += std::to_string(indice);
  tramo += ']';
  anteponer(e, tramo);
}

ErrorJSON sinPresupuesto() { return motivo("demasiados elementos para el tamaño del documento"); }

// The table must describe the real type behind registro, since each field is reached by its byte
// offset. Fields decoded before an error keep their new values.
ResultadoJSON decodificarCampos(FuenteJSON& f, void* registro, const std::vector<CampoJSON>& campos) {
  switch (f.siguiente()) {
    case FuenteJSON::Evento::nulo:
      return std::nullopt;
    case FuenteJSON::Evento::abrirObjeto:
      break;
    default:
      return f.errorTipo("un objeto");
  }
  for (FuenteJSON::Evento ev; (ev = f.siguiente()) != FuenteJSON::Evento::cerrarObjeto;) {
    // Also ends the loop on a syntax error or the end of the text, which would otherwise never
    // produce cerrarObjeto.
    if (ev != FuenteJSON::Evento::clave) return f.errorTipo("una clave");
    const std::string_view clave = f.texto();
    const CampoJSON* elegido = nullptr;
    for (const CampoJSON& c : campos) {
      if (c.clave == clave) {
        elegido = &c;
        break;
      }
    }
    // A second pass, run only after every exact comparison has failed: with fields "id" and "ID",
    // the key "ID" must reach the second one.
    if (!elegido) {
      for (const CampoJSON& c : campos) {
        if (igualSinMayusculas(clave, c.clave)) {
          elegido = &c;
          break;
        }
      }
    }
    if (!elegido) return ErrorJSON{std::string(clave), "clave desconocida"};
    // La ruta de un error lleva la clave tal como vino; el texto de la fuente se reutiliza
    // al leer el valor, así que se guarda solo cuando no es el nombre del campo.
    const std::string otraForma = clave == elegido->clave ? std::string() : std::string(clave);
    if (auto e = elegido->volcar(f, static_cast<char*>(registro) + elegido->desplazamiento)) {
      anteponer(*e, otraForma.empty() ? elegido->clave : std::string_view(otraForma));
      return e;
    }
  }
  return std::nullopt;
}

}  // namespace detalle

ResultadoJSON decodificar(FuenteJSON& f, std::string& destino) {
  switch (f.siguiente()) {
    case FuenteJSON::Evento::nulo:
      return std::nullopt;
    case FuenteJSON::Evento::cadena:
      // Moves the text out of the reader's buffer, so it must not be read again for this event.
      destino = std::move(f.texto());
      return std::nullopt;
    default:
      return f.errorTipo("una cadena");
  }
}

ResultadoJSON decodificar(FuenteJSON& f, bool& destino) {
  switch (f.siguiente()) {
    case FuenteJSON::Evento::nulo:
      return std::nullopt;
    case FuenteJSON::Evento::logico:
      destino = f.logico();
      return std::nullopt;
    default:
      return f.errorTipo("un booleano");
  }
}

ResultadoJSON decodificar(FuenteJSON& f, std::int64_t& destino) {
  switch (f.siguiente()) {
    case FuenteJSON::Evento::nulo:
      return std::nullopt;
    case FuenteJSON::Evento::numero:
      break;
    default:
      return f.errorTipo("un número entero");
  }
  const NumeroJSON& n = f.numero();
  switch (n.clase) {
    case NumeroJSON::Clase::entero:
      destino = n.Entero;
      return std::nullopt;
    case NumeroJSON::Clase::natural:
      // Checked before the cast: 9223372036854775807 fits, 9223372036854775808 is rejected.
      if (n.Natural > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return motivo("número entero fuera de rango");
      }
      destino = static_cast<std::int64_t>(n.Natural);
      return std::nullopt;
    case NumeroJSON::Clase::real:
      break;
  }
  // Un entero demasiado grande para 64 bits llega como real, sin fracción ni exponente.
  if (!n.LiteralEntero) return motivo("se esperaba un número entero, sin fracción ni exponente");
  // 18446744073709551616 ends here, whereas "1.0" has already left with the previous message.
  return motivo("número entero fuera de rango");
}

ResultadoJSON decodificar(FuenteJSON& f, double& destino) {
  switch (f.siguiente()) {
    case FuenteJSON::Evento::nulo:
      return std::nullopt;
    case FuenteJSON::Evento::numero:
      break;
    default:
      return f.errorTipo("un número");
  }
  const NumeroJSON& n = f.numero();
  double v = n.Real;
  // Integers beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
  if (n.clase == NumeroJSON::Clase::entero) v = static_cast<double>(n.Entero);
  if (n.clase == NumeroJSON::Clase::natural) v = static_cast<double>(n.Natural);
  if (!std::isfinite(v)) return motivo("número fuera de rango");
  destino = v;
  return std::nullopt;
}

ResultadoJSON decodificar(FuenteJSON& f, Tiempo& destino) {
  switch (f.siguiente()) {
    case FuenteJSON::Evento::nulo:
      return std::nullopt;
    case FuenteJSON::Evento::cadena:
      break;
    default:
      return f.errorTipo("una fecha RFC 3339 en texto");
  }
  auto t = leerRFC3339(f.texto());
  if (!t) return motivo("fecha RFC 3339 no válida");
  destino = *t;
  return std::nullopt;
}

// Walks nombre byte by byte while i advances through clave by one, two or three bytes. For nombre
// "ks" and a key made of the kelvin sign and the long s, i goes 0, 3, 5 and matches the key's five
// bytes.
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
  // Rejects a key with something left over: "idx" against "id" stops at i = 2 of 3.
  return i == clave.size();
}

}  // namespace trovak
