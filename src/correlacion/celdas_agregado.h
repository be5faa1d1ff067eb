// Celdas comunes de los CSV agregados del servidor: el minuto UTC en forma canónica y los
// conteos enteros canónicos; y el recorrido de sus líneas.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "comun/tiempo.h"

namespace trovak {

inline constexpr std::size_t kMaxBytesAgregado = 8'388'608;
inline constexpr std::size_t kMaxLineasAgregado = 15'000;

// Minuto escrito exactamente como AAAA-MM-DDTHH:MM:00Z (sin fracción ni otro desfase),
// de los años 2000 a 2100.
std::optional<Tiempo> minutoCanonico(std::string_view celda);

// Entero decimal canónico de 0 a 1000000000: sin signo, sin ceros a la izquierda, sin espacios.
std::optional<std::int64_t> conteoCanonico(std::string_view celda);

// Recorre un CSV agregado por minutos: de 1 a kMaxBytesAgregado bytes, la línea de cabecera
// exactamente `cabecera` y después a lo sumo kMaxLineasAgregado líneas con ese número de
// celdas, cuya primera celda es un minuto canónico. A cada línea llama a `linea` con su minuto
// y sus celdas. false si algo de eso no se cumple o `linea` devuelve false (y para ahí).
bool recorrerAgregado(
    std::string_view csv, std::span<const std::string_view> cabecera,
    const std::function<bool(const Tiempo& minuto, std::vector<std::string>& celdas)>& linea);

// Inicio del minuto UTC que contiene al instante.
Tiempo truncarAMinuto(const Tiempo& t);

}  // namespace trovak
