/*
 * Validates the cells and line structure shared by the aggregated CSV files. recorrerAgregado
 * checks the size and header, then gives the callback each line whose minute is canonical,
 * stopping at the first failure.
 */
#include "correlacion/celdas_agregado.h"

#include <algorithm>

#include "analisis/reglas_correlacion.h"
#include "comun/csv.h"

namespace trovak {

std::optional<Tiempo> minutoCanonico(std::string_view celda) {
  const auto t = leerRFC3339(celda);
  if (!t || !fechaCorrelacionV2(*t) || t->nanos != 0 || civilUTC(*t).Segundo != 0) return std::nullopt;
  // Volver a escribirlo debe dar el mismo texto: descarta "+00:00", ".000" y similares.
  if (formatearUTC(*t) != celda) return std::nullopt;
  return t;
}

std::optional<std::int64_t> conteoCanonico(std::string_view celda) {
  // Ten digits at most keep the sum far from overflowing before the final limit is checked. "0"
  // passes, "007" does not.
  if (celda.empty() || celda.size() > 10 || (celda.size() > 1 && celda.front() == '0')) return std::nullopt;
  std::int64_t valor = 0;
  for (const char c : celda) {
    if (c < '0' || c > '9') return std::nullopt;
    valor = valor * 10 + (c - '0');
  }
  if (valor > 1'000'000'000) return std::nullopt;
  return valor;
}

bool recorrerAgregado(
    std::string_view csv, std::span<const std::string_view> cabecera,
    const std::function<bool(const Tiempo& minuto, std::vector<std::string>& celdas)>& linea) {
  if (csv.empty() || csv.size() > kMaxBytesAgregado) return false;
  LectorCSV lector(csv, 0, cabecera.size());
  std::vector<std::string> celdas;
  if (lector.leer(celdas) != LecturaCSV::linea ||
      !std::equal(celdas.begin(), celdas.end(), cabecera.begin(), cabecera.end())) {
    return false;
  }
  for (std::size_t lineas = 0;; ++lineas) {
    const LecturaCSV r = lector.leer(celdas);
    // The end is tested before the limit, so exactly kMaxLineasAgregado lines are accepted.
    if (r == LecturaCSV::fin) return true;
    if (r != LecturaCSV::linea || lineas == kMaxLineasAgregado) return false;
    const auto minuto = minutoCanonico(celdas[0]);
    if (!minuto || !linea(*minuto, celdas)) return false;
  }
}

Tiempo truncarAMinuto(const Tiempo& t) {
  std::int64_t s = t.segundos - t.segundos % 60;
  // The remainder is negative before 1970: for -1 the subtraction gives 0, and this step lowers it
  // to -60, the true start of that minute.
  if (t.segundos % 60 < 0) s -= 60;
  Tiempo m;
  m.segundos = s;
  m.nanos = 0;
  m.desfase = 0;
  return m;
}

}  // namespace trovak
