// Resumen de ocho números de una serie de milisegundos, compartido por el informe de red,
// el análisis de vistas y las comparaciones, con un único redondeo a dos decimales.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "comun/descripcion_json.h"

namespace trovak {

struct Estadisticas {
  std::int64_t Muestras = 0;  // cantidad de valores de entrada
  double MinMs = 0;           // valor más pequeño
  double MaxMs = 0;           // valor más grande
  double PromedioMs = 0;      // media aritmética
  double MedianaMs = 0;       // mediana
  double P95Ms = 0;           // percentil 95 por rango más cercano
  double DesviacionMs = 0;    // desviación típica poblacional
  double JitterMs = 0;        // media de |xᵢ − xᵢ₋₁| en el orden de medición

  friend bool operator==(const Estadisticas&, const Estadisticas&) = default;
};

// Resume los valores (en el orden en que se midieron; solo el jitter depende del orden).
// Una lista vacía no da resumen. La lista del llamador no se modifica.
std::optional<Estadisticas> calcular(const std::vector<double>& valores);

// Redondea a dos decimales; las mitades exactas se alejan de cero (7.125 → 7.13).
double r2(double valor);

// Claves JSON del resumen, en su orden.
void describir(auto& v, RegistroDe<Estadisticas> auto& e) {
  v("muestras", e.Muestras);
  v("min_ms", e.MinMs);
  v("max_ms", e.MaxMs);
  v("promedio_ms", e.PromedioMs);
  v("mediana_ms", e.MedianaMs);
  v("p95_ms", e.P95Ms);
  v("desviacion_ms", e.DesviacionMs);
  v("jitter_ms", e.JitterMs);
}

}  // namespace trovak
