// Capa de plataforma de Windows: la fuente de azar del sistema.
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>

#include "plataforma/aleatorio.h"
#include "plataforma/codigos.h"

namespace trovak {
namespace {

TEST(AleatorioWindows, LlenaTodoElDestinoYNoSeRepite) {
  // Cada tamaño llena el búfer entero: el último byte no queda con su valor previo en los 64
  // intentos (probabilidad de fallo 256^-64) y dos tiradas no coinciden.
  for (std::size_t n : {1u, 17u, 4096u}) {
    SCOPED_TRACE(n);
    std::set<std::string> vistos;
    bool ultimoCambiado = false;
    for (int i = 0; i < 64; ++i) {
      std::string b(n, '\xAA');
      ASSERT_TRUE(plataforma::bytesAleatorios(b.data(), b.size()));
      if (b.back() != '\xAA') ultimoCambiado = true;
      if (n >= 17) {
        EXPECT_TRUE(vistos.insert(b).second);
      }
    }
    EXPECT_TRUE(ultimoCambiado);
  }
}

TEST(AleatorioWindows, TokenDeTreintaYSeisDigitosHex) {
  const std::string t = tokenAleatorio();
  ASSERT_EQ(t.size(), 36u);
  EXPECT_EQ(t.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(t, tokenAleatorio());
}

}  // namespace
}  // namespace trovak
