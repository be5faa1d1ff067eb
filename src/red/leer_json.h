// Lectura estricta del cuerpo JSON de las peticiones de la familia de red: tipo de
// contenido JSON, límite de bytes, un único documento y solo claves del registro (con las
// reglas de decodificar.h: clave exacta o sin distinguir mayúsculas, la última repetida
// gana).
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "comun/http_mensajes.h"
#include "red/decodificar.h"

namespace trovak {

inline constexpr std::string_view kErrSeRequiereJSON = "se requiere JSON";
inline constexpr std::string_view kErrJSONInvalido = "JSON inválido o demasiado grande";
inline constexpr std::string_view kErrUnDocumento = "solo se admite un documento JSON";

// Lee el cuerpo de `p` con `volcar`. Devuelve true si el destino quedó lleno; con false,
// `respuesta` ya tiene la contestación de error (415 o 400). `limite` es el límite de bytes
// de la ruta: un cuerpo que lo pasa (marcado por el servidor o más largo) es un error.
bool leerJSONV2(Respuesta& respuesta, const Peticion& p, const VolcadoJSON& volcar, std::size_t limite);

// Igual, sobre cualquier registro con una función `decodificar(FuenteJSON&, T&)`.
template <class T>
bool leerJSONV2(Respuesta& respuesta, const Peticion& p, T& destino, std::size_t limite) {
  return leerJSONV2(
      respuesta, p, [&destino](FuenteJSON& f) { return decodificar(f, destino); }, limite);
}

}  // namespace trovak
