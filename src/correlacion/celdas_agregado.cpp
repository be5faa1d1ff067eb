/*
 * Strict cell parsers that reject a non-canonical spelling instead of normalising it, plus the
 * truncation that gives any instant its minute key.
 */
#include "correlacion/celdas_agregado.h"

#include "analisis/reglas_correlacion.h"

namespace trovak {

std::optional<Tiempo> minutoCanonico(std::string_view celda) {
  const auto t = leerRFC3339(celda);
  if (!t || !fechaCorrelacionV2(*t) || t->nanos != 0 || civilUTC(*t).Segundo != 0) return std::nullopt;
  // Volver a escribirlo debe dar el mismo texto: descarta "+00:00", ".000" y similares.
  if (formatearUTC(*t) != celda) return std::nullopt;
  return t;
}

std::optional<std::int64_t> conteoCanonico(std::string_view celda) {
  // At most ten digits reach the loop, so the accumulation cannot overflow int64; the exact limit
  // is checked afterwards.
  if (celda.empty() || celda.size() > 10 || (celda.size() > 1 && celda.front() == '0')) return std::nullopt;
  std::int64_t valor = 0;
  for (const char c : celda) {
    if (c < '0' || c > '9') return std::nullopt;
    valor = valor * 10 + (c - '0');
  }
  if (valor > 1'000'000'000) return std::nullopt;
  return valor;
}

Tiempo truncarAMinuto(const Tiempo& t) {
  std::int64_t s = t.segundos - t.segundos % 60;
  // The remainder takes the sign of the dividend, so before 1970 the subtraction rounds up: -1
  // gives 0 and needs another -60.
  if (t.segundos % 60 < 0) s -= 60;
  Tiempo m;
  m.segundos = s;
  m.nanos = 0;
  m.desfase = 0;
  return m;
}

}  // namespace trovak
