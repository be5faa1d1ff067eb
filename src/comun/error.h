// Error de una comprobación, lectura, análisis o paso de red: una clase y el texto en español
// para quien llamó (tal como lo contesta la API, o el detalle técnico para el registro).
// `Resultado<T>` lleva el valor o el error; `Resultado<>` solo dice si fue bien. Los dos se
// devuelven por valor y no se pueden ignorar. Qué respuesta HTTP corresponde a cada clase lo
// decide solo la capa de la aplicación.
#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace trovak {

// Clase del error: de qué trata, no cómo se contesta.
enum class CodigoError {
  invalido,         // la entrada no vale (forma, valor, combinación de campos)
  conflicto,        // la operación no cabe en el estado actual (una medición en curso, …)
  noEncontrado,     // no hay lo que se pide
  noAdmitido,       // el tipo de la entrada no es el que se acepta
  demasiadoGrande,  // la entrada pasa de su tope
  noDisponible,     // la función no existe o no se puede usar en este equipo
  sinPermiso,       // quien pide no puede hacerlo
  plazo,            // venció un plazo
  cancelado,        // quien esperaba dejó de esperar
  cerrado,          // el otro extremo cerró
  resolucion,       // un nombre no se pudo resolver
  certificado,      // el certificado del otro extremo no vale para él
  finInesperado,    // los datos terminaron antes de lo anunciado
  sobrante,         // tras la entrada queda algo más (un segundo documento, …)
  interno,          // cualquier otro fallo del sistema o del protocolo
};

struct Error {
  std::string Texto;
  CodigoError Codigo = CodigoError::invalido;
  friend bool operator==(const Error&, const Error&) = default;
};

// El valor de un cálculo o su error. Es un std::variant<T, Error>, así que std::visit,
// std::get_if y std::holds_alternative siguen valiendo; ok(), valor() y error() lo dicen
// más claro.
template <class T = void>
class [[nodiscard]] Resultado : public std::variant<T, Error> {
  static_assert(!std::is_same_v<std::remove_cvref_t<T>, Error>, "un Resultado no lleva un Error como valor");

 public:
  using std::variant<T, Error>::variant;
  using std::variant<T, Error>::operator=;

  bool ok() const { return this->index() == 0; }
  explicit operator bool() const { return ok(); }

  // Solo con ok().
  T& valor() & { return *std::get_if<0>(this); }
  const T& valor() const& { return *std::get_if<0>(this); }
  T&& valor() && { return std::move(*std::get_if<0>(this)); }
  T* operator->() { return std::get_if<0>(this); }
  const T* operator->() const { return std::get_if<0>(this); }

  // Solo sin ok().
  const Error& error() const& { return *std::get_if<1>(this); }
  Error&& error() && { return std::move(*std::get_if<1>(this)); }
};

// Resultado sin valor: bien, o el error.
template <>
class [[nodiscard]] Resultado<void> {
 public:
  Resultado() = default;
  Resultado(Error e) : error_(std::move(e)) {}  // NOLINT(google-explicit-constructor): se devuelve tal cual

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }

  // Solo sin ok().
  const Error& error() const& { return *error_; }
  Error&& error() && { return std::move(*error_); }

  friend bool operator==(const Resultado&, const Resultado&) = default;

 private:
  std::optional<Error> error_;
};

}  // namespace trovak
