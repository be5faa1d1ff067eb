// La escritura de reales (con su camino rápido para centésimas) contra la forma fija más
// corta de la biblioteca estándar, que es la misma regla en el rango sin exponente.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>

#include "comun/json_escritor.h"

namespace trovak {
namespace {

std::string fijaMasCorta(double x) {
  char buf[512];
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

// Por encima de 2^53 la forma fija de la biblioteca escribe el valor exacto
// (908713922666155999232) y no los dígitos más cortos completados con ceros; allí no sirve
// de referencia.
bool comparable(double x) {
  const double a = std::fabs(x);
  return a == 0 || (a >= 1e-6 && a < 9e15);
}

TEST(RealJSON, CentesimasIgualQueLaFormaFijaMasCorta) {
  std::mt19937_64 azar(7);
  std::uniform_int_distribution<std::int64_t> centesimas(-2'000'000'000, 2'000'000'000);
  for (int i = 0; i < 200000; ++i) {
    const double x = static_cast<double>(centesimas(azar)) / 100;
    ASSERT_EQ(realJSON(x), fijaMasCorta(x)) << x;
  }
  for (double x : {0.01, 0.1, 0.07, 0.3, 1.005, 9.99, 100.0, 123.45, -0.5, 1e13 - 0.01, 9999999999999.99,
                   99999999999999.99, 1e15 / 100 + 0.25}) {
    SCOPED_TRACE(x);
    EXPECT_EQ(realJSON(x), fijaMasCorta(x));
  }
  EXPECT_EQ(realJSON(-0.0), "-0");
  EXPECT_EQ(realJSON(0.0), "0");
}

TEST(RealJSON, RealesCualesquieraIgualQueLaFormaFijaMasCorta) {
  std::mt19937_64 azar(11);
  int comparados = 0;
  for (int i = 0; i < 200000; ++i) {
    // Bits al azar: cubre todo el rango de exponentes; solo se comparan los del tramo fijo.
    const std::uint64_t bits = azar();
    double x;
    std::memcpy(&x, &bits, sizeof x);
    if (!std::isfinite(x) || !comparable(x)) continue;
    ++comparados;
    ASSERT_EQ(realJSON(x), fijaMasCorta(x)) << bits;
  }
  EXPECT_GT(comparados, 1000);
  for (double x : {0.1 + 0.2, 1.0 / 3, 2.0 / 3 * 100, 1e-6, 1.5e-6}) {
    SCOPED_TRACE(x);
    EXPECT_EQ(realJSON(x), fijaMasCorta(x));
  }
  EXPECT_EQ(realJSON(1e20), "100000000000000000000");
  EXPECT_EQ(realJSON(-908713922666156000000.0), "-908713922666156000000");
}

}  // namespace
}  // namespace trovak
