/*
 * Reduces a series of samples to its summary in one call. Order-free figures come from a sorted
 * copy or from sums, while jitter reads the original order. Everything is computed at full
 * precision and rounded only when the result is filled in.
 */
#include "comun/estadisticas.h"

#include <algorithm>
#include <cmath>

namespace trovak {

double r2(double valor) { return std::round(valor * 100) / 100; }

std::optional<Estadisticas> calcular(const std::vector<double>& valores) {
  const std::size_t n = valores.size();
  if (n == 0) return std::nullopt;

  std::vector<double> ordenados(valores);
  std::sort(ordenados.begin(), ordenados.end());

  double suma = 0;
  for (double x : valores) suma += x;
  const double promedio = suma / static_cast<double>(n);

  double cuadrados = 0;
  for (double x : valores) cuadrados += (x - promedio) * (x - promedio);
  // Divides by n, not n - 1, so a single sample gives 0 instead of dividing by zero.
  const double desviacion = std::sqrt(cuadrados / static_cast<double>(n));

  const double mediana = n % 2 == 1 ? ordenados[n / 2] : (ordenados[n / 2 - 1] + ordenados[n / 2]) * 0.5;

  // Rango más cercano: el k-ésimo menor con k = ⌈0,95·n⌉.
  const auto k = static_cast<std::int64_t>(std::ceil(0.95 * static_cast<double>(n)));
  // From rank to index: n = 10 gives k = 10 and index 9, the largest value.
  const auto indiceP95 = static_cast<std::size_t>(std::max<std::int64_t>(k - 1, 0));
  const double p95 = ordenados[std::min(indiceP95, n - 1)];

  // Stays 0 with one sample, which has no neighbour to differ from.
  double jitter = 0;
  if (n >= 2) {
    double saltos = 0;
    for (std::size_t i = 1; i < n; ++i) saltos += std::fabs(valores[i] - valores[i - 1]);
    jitter = saltos / static_cast<double>(n - 1);
  }

  Estadisticas e;
  e.Muestras = static_cast<std::int64_t>(n);
  e.MinMs = r2(ordenados.front());
  e.MaxMs = r2(ordenados.back());
  e.PromedioMs = r2(promedio);
  e.MedianaMs = r2(mediana);
  e.P95Ms = r2(p95);
  e.DesviacionMs = r2(desviacion);
  e.JitterMs = r2(jitter);
  return e;
}

}  // namespace trovak
