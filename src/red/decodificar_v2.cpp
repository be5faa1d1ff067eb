/*
 * Turns JSON text into a tree of values and then pours that tree into typed destinations. The
 * parser reports events to a builder, which places each value inside the container open at that
 * moment; the finished tree is moved into the reading result. The second stage walks the tree:
 * each overload checks the JSON type, writes its destination and reports failure as a value. Error
 * paths grow from the inside out, as each enclosing object or list adds its own step while the
 * calls return. A failure midway through an object leaves the fields already written with their
 * new values.
 */
#include "red/decodificar_v2.h"

#include <cmath>
#include <limits>

#include "comun/json_sax.h"

namespace trovak {

namespace {

// Counts open containers: the 10000th nested one is accepted and the 10001st stops the reading.
// The tree is destroyed recursively, so this also bounds stack depth. The message in abrir()
// spells the number out and has to change with it.
constexpr std::size_t kMaxAnidamiento = 10000;

// Construye el árbol de ValorJSON a partir de los sucesos del analizador, sin perder el
// orden ni las repeticiones de las claves.
class ConstructorArbol : public ManejadorJSON {
 public:
  bool nulo() override { return hoja(ValorJSON{}); }
  bool logico(bool b) override {
    ValorJSON v;
    v.tipo = ValorJSON::Tipo::logico;
    v.logico = b;
    return hoja(std::move(v));
  }
  // Keeps two views of the number, the double and, when it fits, the exact int64, so that the
  // destination's type decides later which one counts.
  bool numero(const NumeroJSON& n) override {
    switch (n.clase) {
      case NumeroJSON::Clase::entero:
        return hoja(numeroEntero(n.entero, true));
      case NumeroJSON::Clase::natural: {
        // 9223372036854775807 still fits and is kept exactly. 9223372036854775808 does not: entero
        // stays 0 with enRangoEntero false, so an integer field rejects it while a double field
        // still takes the approximate value.
        const bool cabe = n.natural <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        ValorJSON v = numeroEntero(cabe ? static_cast<std::int64_t>(n.natural) : 0, cabe);
        // Replaces the real value computed by numeroEntero, which would be 0 when the number does
        // not fit.
        v.real = static_cast<double>(n.natural);
        return hoja(std::move(v));
      }
      case NumeroJSON::Clase::real:
        break;
    }
    ValorJSON v;
    v.tipo = ValorJSON::Tipo::numero;
    v.real = n.real;
    // Un entero demasiado grande para 64 bits también llega aquí, sin fracción ni exponente.
    v.literalEntero = n.literalEntero;
    return hoja(std::move(v));
  }
  bool cadena(std::string& s) override {
    ValorJSON v;
    v.tipo = ValorJSON::Tipo::cadena;
    v.texto = std::move(s);
    return hoja(std::move(v));
  }
  bool abrirObjeto() override { return abrir(ValorJSON::Tipo::objeto); }
  bool clave(std::string& k) override {
    // Adds the member with a null placeholder that the next value event fills through colocar(). A
    // repeated key gets a second member instead of overwriting the first.
    pila_.back()->miembros.push_back({std::move(k), ValorJSON{}});
    return true;
  }
  bool cerrarObjeto() override { return cerrar(); }
  bool abrirLista() override { return abrir(ValorJSON::Tipo::lista); }
  bool cerrarLista() override { return cerrar(); }

  ValorJSON& raiz() { return raiz_; }
  const std::string& error() const { return error_; }

 private:
  static ValorJSON numeroEntero(std::int64_t n, bool cabe) {
    ValorJSON v;
    v.tipo = ValorJSON::Tipo::numero;
    v.real = static_cast<double>(n);
    v.literalEntero = true;
    v.enRangoEntero = cabe;
    v.entero = n;
    return v;
  }

  // Coloca un valor en el contenedor abierto (o como raíz) y devuelve dónde quedó.
  ValorJSON* colocar(ValorJSON&& v) {
    // With no container open, the value is the document itself.
    if (pila_.empty()) {
      raiz_ = std::move(v);
      return &raiz_;
    }
    ValorJSON* c = pila_.back();
    if (c->tipo == ValorJSON::Tipo::lista) {
      c->elementos.push_back(std::move(v));
      return &c->elementos.back();
    }
    // Relies on clave() having just appended the member; without it back() would hit an empty
    // vector or overwrite the previous member.
    c->miembros.back().valor = std::move(v);
    return &c->miembros.back().valor;
  }

  bool hoja(ValorJSON&& v) {
    colocar(std::move(v));
    return true;
  }

  bool abrir(ValorJSON::Tipo tipo) {
    // The only event that returns false, so error_ explains any stop requested by this builder.
    if (pila_.size() >= kMaxAnidamiento) {
      error_ = "anidamiento de más de 10000 niveles";
      return false;
    }
    ValorJSON v;
    v.tipo = tipo;
    // The empty container goes into its parent before its children arrive, so they are built in
    // their final place and closing only has to pop the pointer.
    pila_.push_back(colocar(std::move(v)));
    return true;
  }

  bool cerrar() {
    pila_.pop_back();
    return true;
  }

  // The pointers in pila_ lead into this tree, so it must not be moved or copied elsewhere while a
  // container is open.
  ValorJSON raiz_;
  // Contenedores abiertos, del más externo al actual. Solo se añaden elementos al último,
  // así que los punteros a sus antecesores siguen siendo válidos.
  std::vector<ValorJSON*> pila_;
  std::string error_;
};

const char* nombreTipo(ValorJSON::Tipo t) {
  switch (t) {
    case ValorJSON::Tipo::nulo:
      return "null";
    case ValorJSON::Tipo::logico:
      return "un booleano";
    case ValorJSON::Tipo::numero:
      return "un número";
    case ValorJSON::Tipo::cadena:
      return "una cadena";
    case ValorJSON::Tipo::lista:
      return "una lista";
    case ValorJSON::Tipo::objeto:
      return "un objeto";
  }
  return "un valor";
}

ErrorJSON motivo(std::string texto) { return ErrorJSON{"", std::move(texto)}; }

}  // namespace

LecturaJSON leerDocumentoJSON(std::string_view texto) {
  LecturaJSON r;
  // Checked before parsing so that the mark gets its own message. On a text shorter than three
  // bytes substr just returns what there is.
  if (texto.substr(0, 3) == "\xEF\xBB\xBF") {
    r.error = "marca de orden de bytes al principio del texto";
    return r;
  }
  ConstructorArbol constructor;
  // In the cases that set only an error, valor stays empty and the partly built tree is dropped
  // with the builder.
  switch (recorrerJSON(texto, constructor)) {
    case RecorridoJSON::completo:
      r.valor = std::move(constructor.raiz());
      break;
    case RecorridoJSON::restoTrasDocumento:
      // El primer valor terminó bien; lo que falla es lo que le sigue.
      r.valor = std::move(constructor.raiz());
      r.sobrante = true;
      r.error = "contenido tras el primer documento JSON";
      break;
    case RecorridoJSON::detenido:
      r.error = constructor.error();
      break;
    case RecorridoJSON::sintaxis:
      r.error = "texto JSON no válido";
      break;
    case RecorridoJSON::numeroFueraDeRango:
      r.error = "número fuera de rango";
      break;
  }
  return r;
}

namespace detalle {

ErrorJSON errorTipo(const ValorJSON& v, std::string_view esperado) {
  return motivo("se esperaba " + std::string(esperado) + " y llegó " + nombreTipo(v.tipo));
}

// Called from the innermost level outwards. An error in element 2 of list "a" inside object "b"
// goes from "" to "[2]", then "a[2]", then "b.a[2]": an index joins without a dot, a key before a
// key needs one.
void anteponer(ErrorJSON& e, std::string_view tramo) {
  if (e.ruta.empty()) {
    e.ruta = std::string(tramo);
  } else if (e.ruta.front() == '[') {
    e.ruta = std::string(tramo) + e.ruta;
  } else {
    e.ruta = std::string(tramo) + "." + e.ruta;
  }
}

void anteponerIndice(ErrorJSON& e, std::size_t indice) {
  std::string tramo(1, '[');
  tramo += std::to_string(indice);
  tramo += ']';
  anteponer(e, tramo);
}

}  // namespace detalle

// Like the other simple overloads, writes the destination only after the checks pass, so null or
// an error leaves the previous value there.
ResultadoJSON decodificar(const ValorJSON& v, std::string& destino) {
  if (v.tipo == ValorJSON::Tipo::nulo) return std::nullopt;
  if (v.tipo != ValorJSON::Tipo::cadena) return detalle::errorTipo(v, "una cadena");
  destino = v.texto;
  return std::nullopt;
}

ResultadoJSON decodificar(const ValorJSON& v, bool& destino) {
  if (v.tipo == ValorJSON::Tipo::nulo) return std::nullopt;
  if (v.tipo != ValorJSON::Tipo::logico) return detalle::errorTipo(v, "un booleano");
  destino = v.logico;
  return std::nullopt;
}

ResultadoJSON decodificar(const ValorJSON& v, std::int64_t& destino) {
  if (v.tipo == ValorJSON::Tipo::nulo) return std::nullopt;
  if (v.tipo != ValorJSON::Tipo::numero) return detalle::errorTipo(v, "un número entero");
  // The order picks the message: 1.5 stops here, while 99999999999999999999 is an integer literal
  // and goes on to fail the range check below.
  if (!v.literalEntero) return motivo("se esperaba un número entero, sin fracción ni exponente");
  if (!v.enRangoEntero) return motivo("número entero fuera de rango");
  destino = v.entero;
  return std::nullopt;
}

ResultadoJSON decodificar(const ValorJSON& v, double& destino) {
  if (v.tipo == ValorJSON::Tipo::nulo) return std::nullopt;
  if (v.tipo != ValorJSON::Tipo::numero) return detalle::errorTipo(v, "un número");
  if (!std::isfinite(v.real)) return motivo("número fuera de rango");
  destino = v.real;
  return std::nullopt;
}

ResultadoJSON decodificar(const ValorJSON& v, Tiempo& destino) {
  if (v.tipo == ValorJSON::Tipo::nulo) return std::nullopt;
  if (v.tipo != ValorJSON::Tipo::cadena) return detalle::errorTipo(v, "una fecha RFC 3339 en texto");
  auto t = leerRFC3339(v.texto);
  if (!t) return motivo("fecha RFC 3339 no válida");
  destino = *t;
  return std::nullopt;
}

// Walks the ASCII name one character at a time while the key advances by one, two or three bytes,
// since the two non-ASCII equivalents take several bytes in UTF-8.
bool igualSinMayusculas(std::string_view clave, std::string_view nombre) {
  // Folds ASCII letters by hand, so the result does not depend on the process locale.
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
  // Rejects a key with something left over, such as "idx" against "id".
  return i == clave.size();
}

ResultadoJSON decodificarObjeto(const ValorJSON& v, std::initializer_list<CampoJSON> campos) {
  if (v.tipo == ValorJSON::Tipo::nulo) return std::nullopt;
  if (v.tipo != ValorJSON::Tipo::objeto) return detalle::errorTipo(v, "un objeto");
  // Members are applied in text order, which is what lets a later duplicate land on top of an
  // earlier one.
  for (const MiembroJSON& m : v.miembros) {
    const CampoJSON* elegido = nullptr;
    // The exact search covers the whole list before any folding: with fields "a" and "A", key "A"
    // reaches the second, although folding alone would stop at the first.
    for (const CampoJSON& c : campos) {
      if (c.clave == m.clave) {
        elegido = &c;
        break;
      }
    }
    if (!elegido) {
      for (const CampoJSON& c : campos) {
        if (igualSinMayusculas(m.clave, c.clave)) {
          elegido = &c;
          break;
        }
      }
    }
    if (!elegido) return ErrorJSON{m.clave, "clave desconocida"};
    // The path in the returned error is relative to this member's value, so the key is added here.
    if (auto e = elegido->volcar(m.valor, elegido->destino)) {
      detalle::anteponer(*e, m.clave);
      return e;
    }
  }
  return std::nullopt;
}

}  // namespace trovak
