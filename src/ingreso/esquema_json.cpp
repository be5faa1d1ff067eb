/*
 * Supplies the leaf destinations of the JSON decoder, one for each scalar type, and the two fixed
 * shapes they share. Each class overrides just the callback for the kind of value it accepts; the
 * inherited ones refuse other kinds and let null pass without touching the variable. Destinations
 * write through a reference, so the variable must outlive them.
 */
#include "ingreso/esquema_json.h"

namespace trovak {

namespace {

class DestinoTexto final : public DestinoJSON {
 public:
  explicit DestinoTexto(std::string& v) : v_(v) {}
  bool cadena(std::string& s) override {
    // The text is moved out, so the caller must not rely on the contents of s afterwards.
    v_ = std::move(s);
    return true;
  }

 private:
  std::string& v_;
};

class DestinoLogico final : public DestinoJSON {
 public:
  explicit DestinoLogico(bool& v) : v_(v) {}
  bool logico(bool b) override {
    v_ = b;
    return true;
  }

 private:
  bool& v_;
};

// Entero de 64 bits con signo: solo literales enteros ("1.0" y "1e3" no) dentro de rango.
class DestinoEntero final : public DestinoJSON {
 public:
  explicit DestinoEntero(std::int64_t& v) : v_(v) {}
  bool numero(const NumeroJSON& n) override {
    switch (n.clase) {
      case NumeroJSON::Clase::entero:
        v_ = n.Entero;
        return true;
      case NumeroJSON::Clase::natural:
        // 9223372036854775807 is the largest value that fits; 9223372036854775808 is refused
        // rather than wrapping to a negative number.
        if (n.Natural > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
        v_ = static_cast<std::int64_t>(n.Natural);
        return true;
      case NumeroJSON::Clase::real:
        return false;
    }
    return false;
  }

 private:
  std::int64_t& v_;
};

class DestinoReal final : public DestinoJSON {
 public:
  explicit DestinoReal(double& v) : v_(v) {}
  bool numero(const NumeroJSON& n) override {
    switch (n.clase) {
      case NumeroJSON::Clase::entero:
        // Integers are accepted for a real field, but beyond 2^53 they may be rounded:
        // 9007199254740993 is stored as 9007199254740992.
        v_ = static_cast<double>(n.Entero);
        break;
      case NumeroJSON::Clase::natural:
        v_ = static_cast<double>(n.Natural);
        break;
      case NumeroJSON::Clase::real:
        v_ = n.Real;
        break;
    }
    return true;
  }

 private:
  double& v_;
};

// Instante: un texto RFC 3339; el desfase con que se escribió se conserva.
class DestinoInstante final : public DestinoJSON {
 public:
  explicit DestinoInstante(Tiempo& v) : v_(v) {}
  bool cadena(std::string& s) override {
    const auto t = leerRFC3339(s);
    // Malformed text leaves the previous instant in place.
    if (!t) return false;
    v_ = *t;
    return true;
  }

 private:
  Tiempo& v_;
};

}  // namespace

// The reference parameters bind to the exact type, so a bool never ends up in the integer
// destination. The header's templates for optionals, lists and records come down to these
// overloads.
std::unique_ptr<DestinoJSON> destinoJSON(std::string& v) { return std::make_unique<DestinoTexto>(v); }
std::unique_ptr<DestinoJSON> destinoJSON(bool& v) { return std::make_unique<DestinoLogico>(v); }
std::unique_ptr<DestinoJSON> destinoJSON(std::int64_t& v) { return std::make_unique<DestinoEntero>(v); }
std::unique_ptr<DestinoJSON> destinoJSON(double& v) { return std::make_unique<DestinoReal>(v); }
std::unique_ptr<DestinoJSON> destinoJSON(Tiempo& v) { return std::make_unique<DestinoInstante>(v); }

namespace detalle_json {

const TipoJSON& tipoEscalar() {
  // Static storage is needed because other shapes keep pointers to this object.
  static const TipoJSON tipo{TipoJSON::Clase::escalar, nullptr, {}};
  return tipo;
}

const TipoJSON& tipoInstante() {
  // An object may match this shape, yet DestinoInstante still refuses it through the inherited
  // abrirObjeto.
  static const TipoJSON tipo{TipoJSON::Clase::registro, nullptr, {}};
  return tipo;
}

}  // namespace detalle_json

}  // namespace trovak
