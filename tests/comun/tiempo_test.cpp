/*
 * Checks reading RFC 3339 text, writing it back in UTC and doing arithmetic on the resulting
 * instants. The table pairs each input with its normalised form, or with nullptr if it must be
 * refused. The second test then uses parsed instants as operands for differences, shifts,
 * comparisons and the round trip through Unix nanoseconds.
 */
#include "comun/tiempo.h"

#include <gtest/gtest.h>

namespace trovak {
namespace {

TEST(RFC3339, LecturaYEscrituraUTC) {
  struct Caso {
    const char* entrada;
    const char* utc;  // escritura en UTC; nullptr = texto refusado
    int desfase;      // segundos
  };
  // Trailing zeros of a fraction are dropped, so .500 comes back as .5 and .000 disappears. Nine
  // decimals are the limit, and a tenth makes the text invalid instead of being rounded.
  const Caso casos[] = {
      {"2026-12-14T15:00:00Z", "2026-12-14T15:00:00Z", 0},
      {"2026-12-14T15:00:00.500Z", "2026-12-14T15:00:00.5Z", 0},
      {"2026-12-14T15:00:00.000000001Z", "2026-12-14T15:00:00.000000001Z", 0},
      {"2026-12-14T15:00:00.000Z", "2026-12-14T15:00:00Z", 0},
      {"2026-12-14T10:30:00-05:00", "2026-12-14T15:30:00Z", -5 * 3600},
      {"2026-12-15T00:15:00+01:00", "2026-12-14T23:15:00Z", 3600},
      {"2024-02-29T23:59:59Z", "2024-02-29T23:59:59Z", 0},
      {"1999-12-31T23:59:59.999999999+00:00", "1999-12-31T23:59:59.999999999Z", 0},
      {"0001-01-01T00:00:00Z", "0001-01-01T00:00:00Z", 0},
      {"2023-02-29T00:00:00Z", nullptr, 0},
      {"2026-12-14T24:00:00Z", nullptr, 0},
      {"2026-12-14T23:59:60Z", nullptr, 0},
      {"2026-12-14T15:00:00.1234567891Z", nullptr, 0},
      {"2026-12-14T15:00:00.Z", nullptr, 0},
      {"2026-12-14T15:00:00", nullptr, 0},
      {"2026-12-14 15:00:00Z", nullptr, 0},
      {"2026-12-14T15:00:00+0100", nullptr, 0},
      {"2026-12-14T15:00:00Zx", nullptr, 0},
      {"26-12-14T15:00:00Z", nullptr, 0},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.entrada);
    const auto t = leerRFC3339(c.entrada);
    if (!c.utc) {
      EXPECT_FALSE(t.has_value());
      continue;
    }
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(formatearUTC(*t), c.utc);
    EXPECT_EQ(t->desfase, c.desfase);
  }
}

TEST(Tiempo, CeroAritmeticaYComparacion) {
  // A default Tiempo is the first instant of year 1, not the Unix epoch from which desdeNanos
  // counts.
  EXPECT_TRUE(Tiempo{}.esCero());
  EXPECT_EQ(formatearUTC(Tiempo{}), "0001-01-01T00:00:00Z");
  const auto a = *leerRFC3339("2026-01-01T00:00:00Z");
  const auto b = *leerRFC3339("2026-01-01T01:00:00.25+01:00");  // mismo instante + 250 ms
  EXPECT_EQ(diferenciaNanos(b, a), 250'000'000);
  EXPECT_DOUBLE_EQ(diferenciaMs(a, b), -250);
  EXPECT_LT(a, b);
  // The operands were read with different offsets, so equality depends on the instant alone.
  EXPECT_EQ(a.mas(250'000'000), b);
  // nanos stays non-negative by borrowing from the seconds: 250,000,000 minus 250,000,001 is -1,
  // which is kept as 999,999,999 of the previous second.
  EXPECT_EQ(b.mas(-250'000'001).nanos, 999'999'999);
  EXPECT_EQ(Tiempo::desdeNanos(-1).nanos, 999'999'999);
  EXPECT_EQ(formatearUTC(Tiempo::desdeNanos(-1)), "1969-12-31T23:59:59.999999999Z");
  EXPECT_EQ(Tiempo::desdeNanos(a.nanosUnix()), a);
}

}  // namespace
}  // namespace trovak
