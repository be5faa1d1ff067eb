// El bloque de descriptores heredados del C runtime de Windows, byte a byte.
#include "plataforma/bloque_descriptores.h"

#include <gtest/gtest.h>

#include <string>

namespace trovak::plataforma {
namespace {

using Bytes = std::vector<unsigned char>;

Bytes le64(std::uint64_t v) {
  Bytes b;
  for (int i = 0; i < 8; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
  return b;
}

Bytes unir(std::initializer_list<Bytes> partes) {
  Bytes b;
  for (const Bytes& p : partes) b.insert(b.end(), p.begin(), p.end());
  return b;
}

TEST(BloqueDescriptores, CuentaBanderasYManejadoresSinAlinear) {
  using T = std::optional<std::uint64_t>;
  const Bytes vacio = le64(~std::uint64_t{0});
  struct Caso {
    const char* nombre;
    std::vector<T> tubos;
    Bytes esperado;
  };
  const Caso casos[] = {
      {"ninguno", {}, {}},
      // El caso del navegador: 0 a 2 de STARTUPINFO, 3 y 4 tuberías.
      {"tubos en 3 y 4",
       {std::nullopt, std::nullopt, std::nullopt, T{0x1234}, T{0x0102030405060708}},
       unir(
           {{5, 0, 0, 0, 0, 0, 0, 0x09, 0x09}, vacio, vacio, vacio, le64(0x1234), le64(0x0102030405060708)})},
      {"uno solo en 0", {T{0x7c}}, unir({{1, 0, 0, 0, 0x09}, le64(0x7c)})},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    const auto b = bloqueDescriptoresHeredados(c.tubos);
    ASSERT_TRUE(b.has_value());
    EXPECT_EQ(*b, c.esperado);
    if (!c.tubos.empty()) {
      EXPECT_EQ(b->size(), 4 + 9 * c.tubos.size());
    }
  }
}

TEST(BloqueDescriptores, ElLargoCabeEnCbReserved2) {
  // 4 + 9·7281 = 65533 cabe en 16 bits; 7282 descriptores ya no.
  EXPECT_EQ(bloqueDescriptoresHeredados(std::vector<std::optional<std::uint64_t>>(7281))->size(), 65533u);
  EXPECT_FALSE(bloqueDescriptoresHeredados(std::vector<std::optional<std::uint64_t>>(7282)).has_value());
}

}  // namespace
}  // namespace trovak::plataforma
