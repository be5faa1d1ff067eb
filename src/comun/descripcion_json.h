// Descripción de un registro JSON: el único lugar donde están sus claves, su orden y sus
// reglas de escritura. El escritor de abajo y los dos lectores (red/decodificar.h, el de la
// familia de red; ingreso/esquema_json.h, el estricto de la familia de vistas) la recorren.
//
// Un registro se describe con una función libre que ADL encuentra, válida para el registro
// constante (escritura) y para el modificable (lectura):
//   void describir(auto& v, RegistroDe<Registro> auto& r) {
//     v("clave", r.Campo);                // siempre presente; un opcional vacío sale null
//     v("otra", r.Otro, kOmitirVacio);    // se omite si está vacío (ver vacioJSON)
//     v("lista", r.Lista, Tope{4001});    // lectura estricta: guarda a lo sumo 4001 elementos
//   }
// Tipos de hoja: std::string, bool, std::int64_t (entero), std::uint64_t (natural, solo
// escritura), double (real), Tiempo (texto
// RFC 3339 en UTC) y std::optional de cualquiera de ellos o de un registro; además
// std::vector de registros u hojas (nunca null: sin elementos sale []) y std::map de
// texto a registro (objeto con las claves en orden de bytes; {} si está vacío).
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "comun/json_escritor.h"
#include "comun/tiempo.h"

namespace trovak {

// `R` es el registro `T`, constante o no.
template <class R, class T>
concept RegistroDe = std::same_as<std::remove_const_t<R>, T>;

// Regla de escritura: el campo se omite cuando está vacío.
struct OmitirVacio {};
inline constexpr OmitirVacio kOmitirVacio{};

// Regla de lectura estricta de una lista: cuántos elementos se guardan como mucho; los de
// más se siguen comprobando pero no se guardan.
struct Tope {
  std::size_t maximo;
};

namespace detalle_json {

struct VisitanteVacio {
  template <class C, class... Reglas>
  void operator()(std::string_view, C&, Reglas...) {}
};

template <class T>
inline constexpr bool kEsOpcional = false;
template <class T>
inline constexpr bool kEsOpcional<std::optional<T>> = true;
template <class T>
inline constexpr bool kEsLista = false;
template <class T>
inline constexpr bool kEsLista<std::vector<T>> = true;
template <class T>
inline constexpr bool kEsMapa = false;
template <class T>
inline constexpr bool kEsMapa<std::map<std::string, T>> = true;

// Un instante entre comillas, sin cadena intermedia (es ASCII sin escapes).
inline void escribirInstante(EscritorJSON& w, const Tiempo& t) {
  char buf[kLargoMaxUTC + 2];
  buf[0] = '"';
  const std::size_t largo = formatearUTC(t, buf + 1);
  buf[largo + 1] = '"';
  w.crudo(std::string_view(buf, largo + 2));
}

}  // namespace detalle_json

// Un tipo con función describir() es un registro JSON.
template <class T>
concept RegistroJSON = requires(detalle_json::VisitanteVacio& v, T& r) {
  describir(v, r);
};

// Vacío, para kOmitirVacio: opcional sin valor, texto vacío, cero o false.
template <class T>
bool vacioJSON(const T& v) {
  if constexpr (detalle_json::kEsOpcional<T>) {
    return !v.has_value();
  } else {
    static_assert(
        std::is_same_v<T, std::string> || std::is_same_v<T, bool> || std::is_same_v<T, std::int64_t>,
        "campo sin forma vacía");
    return v == T{};
  }
}

// Escribe un valor descrito (hoja, opcional, lista, mapa o registro).
template <class T>
void escribirJSON(EscritorJSON& w, const T& v);

namespace detalle_json {

// Hojas que EscritorJSON::campo escribe tal cual (null en los opcionales vacíos).
template <class C>
inline constexpr bool kCampoDirecto =
    std::is_same_v<C, std::string> || std::is_same_v<C, std::int64_t> || std::is_same_v<C, double> ||
    std::is_same_v<C, bool> || std::is_same_v<C, std::optional<std::string>> ||
    std::is_same_v<C, std::optional<std::int64_t>> || std::is_same_v<C, std::optional<double>> ||
    std::is_same_v<C, std::optional<bool>>;

// Escribe los campos de un registro en el orden de su descripción.
struct EscrituraCampos {
  EscritorJSON& w;
  template <class C>
  void operator()(std::string_view clave, const C& c) {
    if constexpr (kCampoDirecto<C>) {
      w.campo(clave, c);  // clave y valor en una llamada
    } else {
      w.clave(clave);
      escribirJSON(w, c);
    }
  }
  template <class C>
  void operator()(std::string_view clave, const C& c, OmitirVacio) {
    if (!vacioJSON(c)) (*this)(clave, c);
  }
  template <class C>
  void operator()(std::string_view clave, const C& c, Tope) {
    (*this)(clave, c);
  }
};

}  // namespace detalle_json

template <class T>
void escribirJSON(EscritorJSON& w, const T& v) {
  if constexpr (std::is_same_v<T, std::string>) {
    w.cadena(v);
  } else if constexpr (std::is_same_v<T, bool>) {
    w.logico(v);
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    w.entero(v);
  } else if constexpr (std::is_same_v<T, std::uint64_t>) {
    w.natural(v);
  } else if constexpr (std::is_same_v<T, double>) {
    w.real(v);
  } else if constexpr (std::is_same_v<T, Tiempo>) {
    detalle_json::escribirInstante(w, v);
  } else if constexpr (detalle_json::kEsOpcional<T>) {
    if (v) {
      escribirJSON(w, *v);
    } else {
      w.nulo();
    }
  } else if constexpr (detalle_json::kEsLista<T>) {
    w.abrirLista();
    for (const auto& e : v) escribirJSON(w, e);
    w.cerrarLista();
  } else if constexpr (detalle_json::kEsMapa<T>) {
    // std::map recorre sus claves en orden de bytes.
    w.abrirObjeto();
    for (const auto& [clave, e] : v) {
      w.clave(clave);
      escribirJSON(w, e);
    }
    w.cerrarObjeto();
  } else {
    static_assert(RegistroJSON<T>, "tipo sin forma JSON");
    w.abrirObjeto();
    detalle_json::EscrituraCampos campos{w};
    describir(campos, v);
    w.cerrarObjeto();
  }
}

// El valor como texto JSON compacto; `reserva` evita copias al crecer en textos grandes.
template <class T>
std::string textoJSON(const T& v, std::size_t reserva = 0) {
  EscritorJSON w;
  w.reservar(reserva);
  escribirJSON(w, v);
  return w.tomar();
}

}  // namespace trovak
