/*
 * Checks two rules directly, with no report built: which instants count as a correlation date and
 * which strings count as a valid code.
 */
#include "analisis/reglas_correlacion.h"

#include <gtest/gtest.h>

namespace trovak {
namespace {

TEST(FechaCorrelacionV2, AnioDesfaseYCero) {
  struct Caso {
    const char* texto;
    bool valida;
  };
  const Caso casos[] = {
      {"2000-01-01T00:00:00Z", true},       {"2100-12-31T23:59:59.999999999Z", true},
      {"1999-12-31T23:59:59.999Z", false},  {"2101-01-01T00:00:00Z", false},
      {"2025-03-04T10:00:00+00:00", true},  {"2025-03-04T10:00:00-00:00", true},
      {"2025-03-04T11:00:00+01:00", false}, {"2025-03-04T05:00:00-05:00", false},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.texto);
    const auto t = leerRFC3339(c.texto);
    // Each text must parse, so a false result below comes from the year or offset rule and not
    // from the parser.
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(fechaCorrelacionV2(*t), c.valida);
  }
  // A default Tiempo is refused as well.
  EXPECT_FALSE(fechaCorrelacionV2(Tiempo{}));
}

TEST(CodigoValidoCorrelacionV2, VeinticuatroHexMinusculas) {
  EXPECT_TRUE(codigoValidoCorrelacionV2("0123456789abcdef01234567"));
  EXPECT_FALSE(codigoValidoCorrelacionV2("0123456789ABCDEF01234567"));
  // This has 23 characters and the next 25; the last full-length one fails on its g.
  EXPECT_FALSE(codigoValidoCorrelacionV2("0123456789abcdef0123456"));
  EXPECT_FALSE(codigoValidoCorrelacionV2("0123456789abcdef012345678"));
  EXPECT_FALSE(codigoValidoCorrelacionV2("0123456789abcdef0123456g"));
  EXPECT_FALSE(codigoValidoCorrelacionV2(""));
}

}  // namespace
}  // namespace trovak
