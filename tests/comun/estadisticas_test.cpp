/*
 * Checks calcular, which summarises a list of samples, the rounding helper r2 and the JSON text
 * written for a summary. Expected summaries are whole Estadisticas objects compared for equality,
 * so their values are written already rounded to two decimals.
 */
#include "comun/estadisticas.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "comun/json_escritor.h"

namespace trovak {
namespace {

// Both ends are included, hence the + 1; hasta must not be below desde.
std::vector<double> secuencia(int desde, int hasta) {
  std::vector<double> v(static_cast<std::size_t>(hasta - desde + 1));
  std::iota(v.begin(), v.end(), static_cast<double>(desde));
  return v;
}

TEST(Calcular, EjemplosResueltos) {
  struct Caso {
    std::string nombre;
    std::vector<double> entrada;
    Estadisticas esperado;
  };
  // Values run: count, minimum, maximum, mean, median, p95, deviation, jitter. For {10, 30, 20}
  // the deviation divides by 3, √(200/3) ≈ 8.16, and jitter averages the steps between neighbours
  // in input order, (20 + 10) / 2 = 15.
  const Caso casos[] = {
      {"tres valores", {10, 30, 20}, {3, 10, 30, 20, 20, 30, 8.16, 15}},
      {"cuatro valores", {4, 1, 3, 2}, {4, 1, 4, 2.5, 2.5, 4, 1.12, 2}},
      {"un valor con mitad", {7.125}, {1, 7.13, 7.13, 7.13, 7.13, 7.13, 0, 0}},
      {"uno a veinte", secuencia(1, 20), {20, 1, 20, 10.5, 10.5, 19, 5.77, 1}},
      {"dos valores", {9, 3}, {2, 3, 9, 6, 6, 9, 3, 6}},
      {"veintiuno: p95 es el vigésimo", secuencia(1, 21), {21, 1, 21, 11, 11, 20, 6.06, 1}},
      {"diecinueve: p95 es el mayor", secuencia(1, 19), {19, 1, 19, 10, 10, 19, 5.48, 1}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    const auto e = calcular(c.entrada);
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(*e, c.esperado);
  }
}

TEST(Calcular, ListaVaciaNoDaResumen) { EXPECT_FALSE(calcular({}).has_value()); }

TEST(Calcular, SoloElJitterDependeDelOrden) {
  const std::vector<double> alternos{10, 20, 10, 20};
  const auto a = calcular(alternos);
  const auto b = calcular({10, 10, 20, 20});
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->JitterMs, 10);
  // Steps of 0, 10 and 0 average 3.33.
  EXPECT_EQ(b->JitterMs, 3.33);
  // Zeroing jitter in copies lets one comparison cover the other fields.
  Estadisticas sinJitterA = *a, sinJitterB = *b;
  sinJitterA.JitterMs = sinJitterB.JitterMs = 0;
  EXPECT_EQ(sinJitterA, sinJitterB);
  // La lista del llamador queda como estaba.
  EXPECT_EQ(alternos, (std::vector<double>{10, 20, 10, 20}));
}

TEST(R2, MitadesSeAlejanDeCero) {
  EXPECT_EQ(r2(7.125), 7.13);
  EXPECT_EQ(r2(-7.125), -7.13);
  EXPECT_EQ(r2(2.004), 2.0);
  EXPECT_EQ(r2(0.005), 0.01);
  EXPECT_EQ(r2(12), 12);
}

TEST(EscribirEstadisticas, ClavesEnOrden) {
  EscritorJSON w;
  escribirJSON(w, *calcular({4, 1, 3, 2}));
  EXPECT_EQ(w.texto(), R"({"muestras":4,"min_ms":1,"max_ms":4,"promedio_ms":2.5,"mediana_ms":2.5,"p95_ms":4,)"
                       R"("desviacion_ms":1.12,"jitter_ms":2})");
}

}  // namespace
}  // namespace trovak
