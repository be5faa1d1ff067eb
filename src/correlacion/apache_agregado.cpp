/*
 * Turns the aggregated CSV into a map from minute to rows, accepting it whole or not at all.
 * recorrerAgregado checks the file's shape and passes each line to a callback, where leerFila
 * validates and converts the cells and a set refuses a repeated minute, step and method. The first
 * refused line stops the pass. Sorting waits until all lines are in, so their order in the file
 * does not affect the result.
 */
#include "correlacion/apache_agregado.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <set>
#include <tuple>

#include "correlacion/celdas_agregado.h"

namespace trovak {

namespace {

// leerFila reads cells by position in this order; moving a column means changing its indices too.
constexpr std::array<std::string_view, 9> kCabecera = {
    "utc_minuto", "paso", "metodo", "conteo", "medidos", "mayor_60s", "mediana_ms", "p95_ms", "max_ms"};
constexpr double kMaxDuracionMs = 86'400'000;
constexpr double kUmbralLentoMs = 60'000;

// Comprueba una línea de datos y la convierte; nullopt si incumple alguna regla.
std::optional<FilaApacheV21> leerFila(const std::vector<std::string>& c) {
  if (!contiene(pasosV21, c[1]) || !contiene(metodoVistasV21, c[2])) return std::nullopt;
  const auto conteo = conteoCanonico(c[3]);
  const auto medidos = conteoCanonico(c[4]);
  const auto mayor = conteoCanonico(c[5]);
  if (!conteo || !medidos || !mayor) return std::nullopt;
  FilaApacheV21 f{c[1], c[2], *conteo, *medidos, *mayor, std::nullopt, std::nullopt, std::nullopt};
  if (!validoTiempoV21(c[6], f.MedianaMs) || !validoTiempoV21(c[7], f.P95Ms) ||
      !validoTiempoV21(c[8], f.MaxMs)) {
    return std::nullopt;
  }
  // Each count is a subset of the previous one: mayor_60s ≤ medidos ≤ conteo.
  if (f.Medidos > f.Conteo || f.Mayor60s > f.Medidos) return std::nullopt;
  if (f.Medidos == 0) {
    if (f.MedianaMs || f.P95Ms || f.MaxMs) return std::nullopt;
    return f;
  }
  if (!f.MedianaMs || !f.P95Ms || !f.MaxMs) return std::nullopt;
  if (*f.MedianaMs > *f.P95Ms || *f.P95Ms > *f.MaxMs) return std::nullopt;
  // The maximum must agree with the slow count: with mayor_60s at 1, a max_ms of 59999 is refused;
  // with 0, so is 60000.
  if (f.Mayor60s > 0 ? *f.MaxMs < kUmbralLentoMs : *f.MaxMs >= kUmbralLentoMs) return std::nullopt;
  return f;
}

// Orden de bytes del texto paso + "|" + metodo, sin construir el texto.
bool antesPorPasoYMetodo(const FilaApacheV21& a, const FilaApacheV21& b) {
  const auto byte = [](const FilaApacheV21& f, std::size_t i) -> int {
    if (i < f.Paso.size()) return static_cast<unsigned char>(f.Paso[i]);
    // The separator takes part in the order: "ab" sorts before "a", because 'b' is less than '|'.
    if (i == f.Paso.size()) return '|';
    i -= f.Paso.size() + 1;
    return i < f.Metodo.size() ? static_cast<unsigned char>(f.Metodo[i]) : -1;
  };
  for (std::size_t i = 0;; ++i) {
    const int x = byte(a, i), y = byte(b, i);
    if (x != y) return x < y;
    if (x < 0) return false;
  }
}

}  // namespace

bool validoTiempoV21(std::string_view celda, std::optional<double>& valor) {
  // Reset first, so a rejected cell leaves no value behind.
  valor.reset();
  if (celda.empty()) return true;
  double v = 0;
  const auto [fin, ec] = std::from_chars(celda.data(), celda.data() + celda.size(), v);
  if (ec != std::errc() || fin != celda.data() + celda.size()) return false;
  // from_chars also accepts "inf" and "nan", hence the finiteness test.
  if (!std::isfinite(v) || v < 0 || v > kMaxDuracionMs) return false;
  valor = v;
  return true;
}

Resultado<AgregadoApache> leerApacheAgregadoV21(std::string_view csv) {
  AgregadoApache minutos;
  std::set<std::tuple<Tiempo, std::string, std::string>> vistas;
  const bool valido =
      recorrerAgregado(csv, kCabecera, [&](const Tiempo& minuto, std::vector<std::string>& celdas) {
        auto fila = leerFila(celdas);
        // emplace copies both strings, so the row can still be moved afterwards.
        if (!fila || !vistas.emplace(minuto, fila->Paso, fila->Metodo).second) return false;
        minutos[minuto].push_back(std::move(*fila));
        return true;
      });
  if (!valido) return Error{std::string(kErrApache)};
  for (auto& [minuto, filas] : minutos) std::sort(filas.begin(), filas.end(), antesPorPasoYMetodo);
  return minutos;
}

}  // namespace trovak
