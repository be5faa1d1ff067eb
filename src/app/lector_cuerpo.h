// Lectores del cuerpo JSON de las peticiones de la API: tipo de contenido JSON, límite de
// bytes de la ruta y un único documento, con el lector de cada familia (decodificar.h para la
// de red, lector_json.h para las de vistas e ingreso). Un fallo da el Error que contesta la
// API: noAdmitido ("se requiere JSON", 415) o invalido (400) con el texto del paso que falló.
// Las filas de rutas con cuerpo JSON (rutaJSON) dan el mismo límite al servidor y al lector.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "app/enrutador.h"
#include "app/http_mensajes.h"
#include "app/respuesta_error.h"
#include "comun/error.h"
#include "ingreso/lector_json.h"
#include "red/decodificar.h"

namespace trovak {

inline constexpr std::string_view kErrSeRequiereJSON = "se requiere JSON";
inline constexpr std::string_view kErrJSONInvalidoOGrande = "JSON inválido o demasiado grande";
inline constexpr std::string_view kErrUnDocumentoJSON = "solo se admite un documento JSON";
inline constexpr std::string_view kErrFormaJSON = "JSON con forma o claves no permitidas";
inline constexpr std::string_view kErrJSONInvalido = "JSON inválido";

// Tipo de contenido y tamaño, comunes a las dos familias: un cuerpo que pasa `limite` (marcado
// por el servidor o más largo) es un error; un límite negativo cuenta como 0.
[[nodiscard]] Resultado<> revisarCuerpoJSON(const Peticion& p, std::int64_t limite);

// Familia de red: claves exactas o sin distinguir mayúsculas, la última repetida gana. Un
// error del contenido del primer documento va antes que lo que le sobre detrás.
[[nodiscard]] Resultado<> leerCuerpoRed(const Peticion& p, const VolcadoJSON& volcar, std::int64_t limite);

template <class T>
[[nodiscard]] Resultado<> leerCuerpoRed(const Peticion& p, T& destino, std::int64_t limite) {
  return leerCuerpoRed(
      p, [&destino](FuenteJSON& f) { return decodificar(f, destino); }, limite);
}

// Familias de vistas e ingreso: el lector estricto, con sus fallos en orden de prioridad
// (forma, documento único, tipo de un valor).
[[nodiscard]] Resultado<> leerCuerpoEstricto(const Peticion& p, const TipoJSON& tipo, DestinoJSON& destino,
                                             std::int64_t limite);

template <class T>
[[nodiscard]] Resultado<> leerCuerpoEstricto(const Peticion& p, T& destino, std::int64_t limite) {
  auto d = destinoJSON(destino);
  return leerCuerpoEstricto(p, tipoJSON<T>(), *d, limite);
}

// Con qué lector se lee el cuerpo de una ruta.
enum class FamiliaJSON { red, estricta };

// El cuerpo de `p` leído como `T` con el lector de la familia, o el error del lector.
template <FamiliaJSON Familia, class T>
[[nodiscard]] Resultado<T> leerCuerpo(const Peticion& p, std::size_t limite) {
  T cuerpo;
  const auto tope = static_cast<std::int64_t>(limite);
  Resultado<> leido;
  if constexpr (Familia == FamiliaJSON::red) {
    leido = leerCuerpoRed(p, cuerpo, tope);
  } else {
    leido = leerCuerpoEstricto(p, cuerpo, tope);
  }
  if (!leido) return std::move(leido).error();
  return cuerpo;
}

// Lectura del cuerpo que el manejador hace cuando le toca, con el lector y el límite de su
// ruta: la puerta exclusiva del inicio decide antes de mirar el cuerpo.
template <class T>
using LeerCuerpo = std::function<Resultado<T>()>;

// Fila POST `camino` cuyo cuerpo se lee con el lector de la familia y `limite` (el mismo que
// se da al servidor); `manejar(const T&)` recibe el cuerpo ya leído y un cuerpo ilegible se
// contesta con el error del lector.
template <FamiliaJSON Familia, class T, class Manejar>
Ruta rutaJSON(std::string camino, std::size_t limite, Manejar manejar) {
  return {"POST", std::move(camino), limite, [limite, manejar = std::move(manejar)](const Peticion& p) {
            Resultado<T> cuerpo = leerCuerpo<Familia, T>(p, limite);
            if (!cuerpo) return errorJSON(cuerpo.error());
            return manejar(cuerpo.valor());
          }};
}

// Igual, pero `manejar(const LeerCuerpo<T>&)` decide cuándo leer el cuerpo.
template <FamiliaJSON Familia, class T, class Manejar>
Ruta rutaJSONDiferida(std::string camino, std::size_t limite, Manejar manejar) {
  return {"POST", std::move(camino), limite, [limite, manejar = std::move(manejar)](const Peticion& p) {
            const LeerCuerpo<T> leer = [&p, limite] { return leerCuerpo<Familia, T>(p, limite); };
            return manejar(leer);
          }};
}

}  // namespace trovak
