// Límites de cuerpo de las rutas de la API local, en bytes: cada fila de la tabla de rutas
// da el suyo al servidor y al lector del cuerpo.
#pragma once

#include <cstddef>

namespace trovak {

inline constexpr std::size_t kLimiteInicio = 4096;                   // POST /api/v2/iniciar
inline constexpr std::size_t kLimiteCorrida = 1024;                  // POST /api/v2/detener y exportar
inline constexpr std::size_t kLimiteCorrelacion = 12'582'912;        // POST /api/v2/correlacion
inline constexpr std::size_t kLimiteComparacion = 6'291'456;         // POST /api/v2/comparacion
inline constexpr std::size_t kLimiteCuerpoIngreso = 1'024;           // POST /api/v22/iniciar y exportar
inline constexpr std::size_t kLimiteCuerpoAnalizar = 8'388'608;      // POST /api/v21/analizar
inline constexpr std::size_t kLimiteCuerpoComparar = 16'777'216;     // POST /api/v21/comparar
inline constexpr std::size_t kLimiteCuerpoCorrelacion = 20'971'520;  // /api/v21/correlacion y -fpm

}  // namespace trovak
