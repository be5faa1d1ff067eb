// Sumidero de la salida del navegador privado: guarda hasta el tope y acepta siempre el bloque
// entero, para no bloquear nunca al navegador.
#include <gtest/gtest.h>

#include <string>

#include "ingreso/navegador_once.h"

namespace trovak {
namespace {

TEST(SalidaOnceLimitada, GuardaHastaElTopeYSiempreAceptaElBloque) {
  salidaOnceLimitada s;
  EXPECT_EQ(s.escribir(std::string(8'388'600, 'a')), 8'388'600u);
  EXPECT_FALSE(s.exceso);
  EXPECT_EQ(s.escribir("12345678"), 8u);
  EXPECT_FALSE(s.exceso);
  EXPECT_EQ(s.buf.size(), 8'388'608u);
  EXPECT_EQ(s.escribir("9xyz"), 4u);
  EXPECT_TRUE(s.exceso);
  EXPECT_EQ(s.buf.size(), 8'388'608u);
  EXPECT_EQ(s.buf.back(), '8');
}

}  // namespace
}  // namespace trovak
