// Lector estricto de JSON de la familia de vistas: la forma de cada registro y el destino
// de cada valor salen de su descripción (comun/descripcion_json.h). Una lista descrita con
// Tope{n} guarda a lo sumo n elementos: los de más se siguen comprobando pero no se guardan.
// Sirve para listas cuyo registro nunca es válido por encima de un límite y evita gastar
// memoria en cuerpos absurdos.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "comun/descripcion_json.h"
#include "comun/json_sax.h"
#include "comun/tiempo.h"

namespace trovak {

// Forma que admite un valor JSON en un lugar dado.
struct TipoJSON {
  enum class Clase {
    escalar,  // texto, número o lógico: cualquier escalar pasa la forma, el tipo se comprueba al decodificar
    lista,    // lista de `elemento`
    registro  // objeto con las claves de `campos` (un instante es un registro sin claves)
  };
  struct Campo {
    std::string clave;
    const TipoJSON* tipo;
  };
  Clase clase = Clase::escalar;
  const TipoJSON* elemento = nullptr;
  std::vector<Campo> campos;
};

// Destino de un valor JSON durante la decodificación. Cada método devuelve false cuando el
// valor no cabe en el destino (tipo equivocado, entero fraccionario o fuera de rango, texto de
// instante mal formado). `null` deja el valor como está, salvo en opcionales y listas, que vacía.
class DestinoJSON {
 public:
  virtual ~DestinoJSON() = default;
  virtual bool nulo() { return true; }
  virtual bool logico(bool) { return false; }
  virtual bool numero(const NumeroJSON&) { return false; }
  virtual bool cadena(std::string&) { return false; }
  virtual bool abrirObjeto() { return false; }
  // Destino del valor de `clave` en el objeto abierto; nullptr si la clave no es un campo.
  virtual std::unique_ptr<DestinoJSON> campo(std::string_view) { return nullptr; }
  virtual bool abrirLista() { return false; }
  // Destino del siguiente elemento de la lista abierta.
  virtual std::unique_ptr<DestinoJSON> elemento() { return nullptr; }
  // Cierre del objeto o la lista abiertos en este destino.
  virtual bool cerrar() { return true; }
};

// Destinos de hoja.
std::unique_ptr<DestinoJSON> destinoJSON(std::string& v);
std::unique_ptr<DestinoJSON> destinoJSON(bool& v);
std::unique_ptr<DestinoJSON> destinoJSON(std::int64_t& v);
std::unique_ptr<DestinoJSON> destinoJSON(double& v);
std::unique_ptr<DestinoJSON> destinoJSON(Tiempo& v);
template <class T>
std::unique_ptr<DestinoJSON> destinoJSON(std::optional<T>& v);
template <class T>
std::unique_ptr<DestinoJSON> destinoJSON(std::vector<T>& v,
                                         std::size_t maximo = std::numeric_limits<std::size_t>::max());
template <RegistroJSON T>
std::unique_ptr<DestinoJSON> destinoJSON(T& v);

// Forma JSON de un tipo (construida una vez por tipo).
template <class T>
const TipoJSON& tipoJSON();

namespace detalle_json {

const TipoJSON& tipoEscalar();
const TipoJSON& tipoInstante();

// Recoge las claves de un registro y la forma de cada una.
struct ColectorTipos {
  std::vector<TipoJSON::Campo>& campos;
  template <class C>
  void operator()(std::string_view clave, C&) {
    campos.push_back({std::string(clave), &tipoJSON<C>()});
  }
  template <class C, class Regla>
  void operator()(std::string_view clave, C& c, Regla) {
    (*this)(clave, c);
  }
};

// Busca el campo de una clave y crea su destino.
struct BuscadorCampo {
  std::string_view clave;
  std::unique_ptr<DestinoJSON> destino;
  template <class C>
  void operator()(std::string_view k, C& c) {
    if (!destino && k == clave) destino = destinoJSON(c);
  }
  template <class C>
  void operator()(std::string_view k, C& c, OmitirVacio) {
    (*this)(k, c);
  }
  template <class C>
  void operator()(std::string_view k, std::vector<C>& c, Tope tope) {
    if (!destino && k == clave) destino = destinoJSON(c, tope.maximo);
  }
};

template <class T>
class DestinoOpcional final : public DestinoJSON {
 public:
  explicit DestinoOpcional(std::optional<T>& v) : v_(v) {}
  bool nulo() override {
    v_.reset();
    interno_.reset();
    return true;
  }
  bool logico(bool b) override { return interno().logico(b); }
  bool numero(const NumeroJSON& n) override { return interno().numero(n); }
  bool cadena(std::string& s) override { return interno().cadena(s); }
  bool abrirObjeto() override { return interno().abrirObjeto(); }
  std::unique_ptr<DestinoJSON> campo(std::string_view k) override { return interno().campo(k); }
  bool abrirLista() override { return interno().abrirLista(); }
  std::unique_ptr<DestinoJSON> elemento() override { return interno().elemento(); }
  bool cerrar() override { return interno().cerrar(); }

 private:
  DestinoJSON& interno() {
    if (!v_) v_.emplace();
    if (!interno_) interno_ = destinoJSON(*v_);
    return *interno_;
  }
  std::optional<T>& v_;
  std::unique_ptr<DestinoJSON> interno_;
};

template <class T>
class DestinoLista final : public DestinoJSON {
 public:
  DestinoLista(std::vector<T>& v, std::size_t maximo) : v_(v), maximo_(maximo) {}
  bool nulo() override {
    v_.clear();
    return true;
  }
  bool abrirLista() override {
    v_.clear();
    return true;
  }
  std::unique_ptr<DestinoJSON> elemento() override {
    if (v_.size() < maximo_) {
      v_.emplace_back();
      return destinoJSON(v_.back());
    }
    sobrante_ = T{};
    return destinoJSON(sobrante_);
  }

 private:
  std::vector<T>& v_;
  std::size_t maximo_;
  T sobrante_{};  // elemento que se comprueba y se descarta
};

template <class T>
class DestinoRegistro final : public DestinoJSON {
 public:
  explicit DestinoRegistro(T& r) : r_(r) {}
  bool abrirObjeto() override { return true; }
  std::unique_ptr<DestinoJSON> campo(std::string_view clave) override {
    BuscadorCampo b{clave, nullptr};
    describir(b, r_);
    return std::move(b.destino);
  }

 private:
  T& r_;
};

}  // namespace detalle_json

template <class T>
std::unique_ptr<DestinoJSON> destinoJSON(std::optional<T>& v) {
  return std::make_unique<detalle_json::DestinoOpcional<T>>(v);
}

template <class T>
std::unique_ptr<DestinoJSON> destinoJSON(std::vector<T>& v, std::size_t maximo) {
  return std::make_unique<detalle_json::DestinoLista<T>>(v, maximo);
}

template <RegistroJSON T>
std::unique_ptr<DestinoJSON> destinoJSON(T& v) {
  return std::make_unique<detalle_json::DestinoRegistro<T>>(v);
}

template <class T>
const TipoJSON& tipoJSON() {
  if constexpr (std::is_same_v<T, Tiempo>) {
    return detalle_json::tipoInstante();
  } else if constexpr (detalle_json::kEsOpcional<T>) {
    return tipoJSON<typename T::value_type>();
  } else if constexpr (detalle_json::kEsLista<T>) {
    static const TipoJSON tipo{TipoJSON::Clase::lista, &tipoJSON<typename T::value_type>(), {}};
    return tipo;
  } else if constexpr (RegistroJSON<T>) {
    static const TipoJSON tipo = [] {
      TipoJSON t{TipoJSON::Clase::registro, nullptr, {}};
      T muestra{};
      detalle_json::ColectorTipos colector{t.campos};
      describir(colector, muestra);
      return t;
    }();
    return tipo;
  } else {
    static_assert(std::is_same_v<T, std::string> || std::is_same_v<T, bool> ||
                      std::is_same_v<T, std::int64_t> || std::is_same_v<T, double>,
                  "tipo sin forma JSON");
    return detalle_json::tipoEscalar();
  }
}

}  // namespace trovak
