/*
 * Pins the exact text the JSON writer emits, for bare numbers, for bare quoted strings and for a
 * document built call by call. The two tables compare whole strings, so one changed digit, escape
 * or quote is enough to fail. The last test shows that the writer works out commas and colons from
 * the order of the calls, since the caller never emits one.
 */
#include "comun/json_escritor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace trovak {
namespace {

// Plain notation starts at 1e-6 and stops below 1e21, so 1e-6 is spelled out while 1e-7 keeps its
// exponent. NaN and both infinities become null because JSON has no number for them.
TEST(RealJSON, FormaMasCortaSinExponenteEnElRangoCentral) {
  struct Caso {
    double valor;
    const char* esperado;
  };
  const Caso casos[] = {
      {0, "0"},
      {-0.0, "-0"},
      {12.0, "12"},
      {12.5, "12.5"},
      {100000, "100000"},
      {0.1, "0.1"},
      {7.13, "7.13"},
      {1e-6, "0.000001"},
      {1e-7, "1e-7"},
      {1.5e-7, "1.5e-7"},
      {1e21, "1e+21"},
      {999999999999999900000.0, "999999999999999900000"},
      {123456789012345680, "123456789012345680"},
      {-2.25, "-2.25"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.esperado);
    EXPECT_EQ(realJSON(c.valor), c.esperado);
  }
}

TEST(CadenaJSON, EscapesSegurosParaHTML) {
  struct Caso {
    std::string entrada;
    const char* esperado;
  };
  const Caso casos[] = {
      {"a<b>&c", R"("a\u003cb\u003e\u0026c")"},
      {"comillas \" y \\", R"("comillas \" y \\")"},
      {"línea\nnueva\r\t", R"("línea\nnueva\r\t")"},
      {std::string("\x01\x1f", 2), R"("\u0001\u001f")"},
      {"sep\xe2\x80\xa8par\xe2\x80\xa9", R"("sep\u2028par\u2029")"},
      {"mal\xff", R"("mal\ufffd")"},
      {"ñandú €", R"("ñandú €")"},
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.entrada);
    EXPECT_EQ(cadenaJSON(c.entrada), c.esperado);
  }
}

TEST(EscritorJSON, ObjetosYListasAnidadosConComas) {
  EscritorJSON e;
  e.abrirObjeto();
  e.campo("a", 1);
  // An empty optional still writes its key, with null as the value.
  e.campo("b", std::optional<double>{});
  e.clave("c");
  e.abrirLista();
  e.entero(-3);
  e.abrirObjeto();
  e.cerrarObjeto();
  e.abrirLista();
  e.cerrarLista();
  e.cadena("x");
  e.cerrarLista();
  e.campo("d", true);
  e.campo("e", 0.5);
  e.cerrarObjeto();
  EXPECT_EQ(e.texto(), R"({"a":1,"b":null,"c":[-3,{},[],"x"],"d":true,"e":0.5})");
}

}  // namespace
}  // namespace trovak
