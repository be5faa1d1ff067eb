// Lector estricto de cuerpos JSON de las familias de vistas e ingreso: comprueba la forma
// contra la descripción del registro (claves exactas, sin duplicados, listas y objetos solo
// donde el registro los espera), exige un único documento y decodifica con tipos estrictos.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "comun/http_mensajes.h"
#include "ingreso/esquema_json.h"

namespace trovak {

// Respuestas del lector de cuerpos.
inline constexpr std::string_view kErrorRequiereJSON = "se requiere JSON";
inline constexpr std::string_view kErrorJSONGrande = "JSON inválido o demasiado grande";
inline constexpr std::string_view kErrorJSONForma = "JSON con forma o claves no permitidas";
inline constexpr std::string_view kErrorJSONUnDocumento = "solo se admite un documento JSON";
inline constexpr std::string_view kErrorJSONInvalido = "JSON inválido";

// Resultado de leer un texto JSON contra un tipo.
struct LecturaJSONEstricta {
  enum class Fallo {
    ninguno,
    forma,           // sintaxis, clave no admitida o repetida, lista u objeto fuera de lugar
    documentoExtra,  // tras el primer valor queda algo más que espacio
    decodificacion   // un valor no cabe en su campo (tipo, entero, instante)
  };
  Fallo fallo = Fallo::ninguno;
  std::string Texto;  // texto interno del fallo ("clave inesperada o duplicada", "JSON mal formado", …)

  bool ok() const { return fallo == Fallo::ninguno; }
};

// Comprobación de forma: un único valor que encaja en `tipo`, y nada más que espacio después
// (el segundo paso se informa como documentoExtra). No convierte ningún valor.
LecturaJSONEstricta formaJSONV21(std::string_view texto, const TipoJSON& tipo);

// Forma, documento único y decodificación en una sola pasada. Los fallos se informan en ese
// orden de prioridad: un error de forma en cualquier parte gana a un error de tipo anterior.
// Tras un fallo, el destino puede quedar a medio llenar.
LecturaJSONEstricta leerDocumentoJSONEstricto(std::string_view texto, const TipoJSON& tipo,
                                              DestinoJSON& destino);

template <class T>
LecturaJSONEstricta leerDocumentoJSONEstricto(std::string_view texto, T& destino) {
  auto d = destinoJSON(destino);
  return leerDocumentoJSONEstricto(texto, tipoJSON<T>(), *d);
}

// Lee el cuerpo de la petición en `destino`. Si no puede, deja en `respuesta` el error
// (415 o 400 con el texto del paso que falló) y devuelve false: el manejador responde eso.
bool leerJSONV21(Respuesta& respuesta, const Peticion& peticion, const TipoJSON& tipo, DestinoJSON& destino,
                 std::int64_t limite);

template <class T>
bool leerJSONV21(Respuesta& respuesta, const Peticion& peticion, T& destino, std::int64_t limite) {
  auto d = destinoJSON(destino);
  return leerJSONV21(respuesta, peticion, tipoJSON<T>(), *d, limite);
}

}  // namespace trovak
