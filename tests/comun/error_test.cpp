#include "comun/error.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>

namespace trovak {
namespace {

Resultado<int> mitad(int n) {
  if (n % 2 != 0) return Error{"impar", CodigoError::invalido};
  return n / 2;
}

Resultado<> comprobar(bool bien) {
  if (!bien) return Error{"ocupado", CodigoError::conflicto};
  return {};
}

TEST(Resultado, LlevaElValorOElErrorConSuClase) {
  auto bien = mitad(8);
  ASSERT_TRUE(bien.ok());
  EXPECT_EQ(bien.valor(), 4);
  // Sigue siendo una variante: el código que la recorre con std::visit o std::get_if vale igual.
  EXPECT_EQ(*std::get_if<int>(&bien), 4);

  auto mal = mitad(7);
  ASSERT_FALSE(mal.ok());
  EXPECT_TRUE(std::holds_alternative<Error>(mal));
  EXPECT_EQ(mal.error(), (Error{"impar", CodigoError::invalido}));
  EXPECT_EQ(std::visit([](const auto& v) { return std::is_same_v<std::decay_t<decltype(v)>, Error>; }, mal),
            true);
}

TEST(Resultado, SinValorSoloDiceSiFueBien) {
  EXPECT_TRUE(comprobar(true).ok());
  auto r = comprobar(false);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().Codigo, CodigoError::conflicto);
  EXPECT_EQ(r.error().Texto, "ocupado");
}

TEST(Resultado, UnErrorSinClaseEsDeEntradaInvalida) {
  // Los errores que solo dan el texto son de validación: así los contesta la API.
  EXPECT_EQ(Error{"x"}.Codigo, CodigoError::invalido);
}

}  // namespace
}  // namespace trovak
