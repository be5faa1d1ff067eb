// Celdas comunes de los CSV agregados del servidor: el minuto UTC en forma canónica y los
// conteos enteros canónicos.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "comun/tiempo.h"

namespace trovak {

inline constexpr std::size_t kMaxBytesAgregado = 8'388'608;
inline constexpr std::size_t kMaxLineasAgregado = 15'000;

// Minuto escrito exactamente como AAAA-MM-DDTHH:MM:00Z (sin fracción ni otro desfase),
// de los años 2000 a 2100.
std::optional<Tiempo> minutoCanonico(std::string_view celda);

// Entero decimal canónico de 0 a 1000000000: sin signo, sin ceros a la izquierda, sin espacios.
std::optional<std::int64_t> conteoCanonico(std::string_view celda);

// Inicio del minuto UTC que contiene al instante.
Tiempo truncarAMinuto(const Tiempo& t);

}  // namespace trovak
