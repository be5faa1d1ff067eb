/*
 * Checks the command line rules, modelled on Go's flag package, together with the usage text and
 * the integer syntax. analizarOpciones gives back either option values, with an empty exit code
 * and no messages, or an exit code with text to print. Help exits with 0 and a bad option with 2,
 * and both include the list of options. leerEnteroOpcion is also tested alone, for the number
 * forms and the 64-bit limits.
 */
#include "app/opciones.h"

#include <gtest/gtest.h>

namespace trovak {
namespace {

// Trailing fields have the values expected when an option is not given, so a row states just what
// its arguments change. Their order matters because rows are filled by position.
struct Caso {
  std::vector<std::string> args;
  std::optional<int> salida;  // nullopt: el programa sigue
  std::string mensaje;        // debe aparecer en los mensajes (vacío: no se mira)
  std::int64_t puerto = 0;
  bool sinVentana = false;
  bool desinstalar = false;
  std::int64_t reemplaza = 0;
  std::string url = urlERP();
};

TEST(Opciones, ReglasDelPaqueteFlag) {
  const std::string kOtra = "https://otro.example/";
  // One and two dashes are equivalent, but names are case sensitive and three dashes are a syntax
  // error. Numbers take a base prefix: 0x1F is 31 and 010 is octal 8. When an option is repeated,
  // the last value stays. Negative ports such as -5 pass here, since the parser checks the syntax
  // and the 64-bit range, not whether a port makes sense.
  const Caso casos[] = {
      {{}, {}, ""},
      {{"-puerto", "8080"}, {}, "", 8080},
      {{"--puerto=8080"}, {}, "", 8080},
      {{"-puerto=0x1F"}, {}, "", 31},
      {{"-puerto=010"}, {}, "", 8},
      {{"-puerto=1_000"}, {}, "", 1000},
      {{"-puerto=-5"}, {}, "", -5},
      {{"--sin-ventana"}, {}, "", 0, true},
      {{"-sin-ventana=true", "-sin-ventana=false"}, {}, "", 0, false},
      {{"-sin-ventana=T"}, {}, "", 0, true},
      {{"-sin-ventana=0"}, {}, "", 0, false},
      // Una bandera no toma la palabra siguiente: "false" es la primera palabra sin opción.
      {{"-sin-ventana", "false", "-puerto", "9"}, {}, "", 0, true},
      {{"-desinstalar"}, {}, "", 0, false, true},
      {{"-reemplaza", "3"}, {}, "", 0, false, false, 3},
      {{"-url", kOtra}, {}, "", 0, false, false, 0, kOtra},
      {{"-url="}, {}, "", 0, false, false, 0, ""},
      // Las palabras tras las opciones se ignoran; "--" y "-" terminan las opciones.
      {{"extra", "-puerto", "9"}, {}, ""},
      {{"-puerto", "7", "--", "-puerto", "9"}, {}, "", 7},
      {{"-", "-puerto", "9"}, {}, ""},
      {{"-h"}, 0, "Uso de pulsometrix:"},
      {{"--help"}, 0, "-sin-ventana"},
      {{"-help=no"}, 0, "-puerto entero"},
      {{"-puerto", "8080", "-h"}, 0, ""},
      {{"-nada"}, 2, "opción no definida: -nada"},
      {{"-Puerto=1"}, 2, "opción no definida: -Puerto"},
      {{"---puerto=1"}, 2, "sintaxis de opción incorrecta: ---puerto=1"},
      {{"-=1"}, 2, "sintaxis de opción incorrecta: -=1"},
      {{"-puerto"}, 2, "la opción necesita un valor: -puerto"},
      {{"-url"}, 2, "la opción necesita un valor: -url"},
      {{"-puerto=abc"}, 2, "valor no válido \"abc\" para la opción -puerto: no es un número entero"},
      {{"-puerto="}, 2, "no es un número entero"},
      {{"-puerto=0x"}, 2, "no es un número entero"},
      {{"-puerto=1__0"}, 2, "no es un número entero"},
      {{"-puerto=_1"}, 2, "no es un número entero"},
      {{"-puerto=1.5"}, 2, "no es un número entero"},
      {{"-puerto=9223372036854775808"}, 2, "fuera de rango"},
      {{"-reemplaza", "x"}, 2, "-reemplaza"},
      {{"-sin-ventana=maybe"}, 2, "valor lógico no válido \"maybe\" para -sin-ventana"},
      {{"-sin-ventana="}, 2, "valor lógico no válido \"\""},
  };
  for (const auto& c : casos) {
    std::string traza;
    for (const auto& a : c.args) traza += a + " ";
    SCOPED_TRACE(traza);
    const ResultadoOpciones r = analizarOpciones(c.args, "pulsometrix");
    // Empty and 0 are different results: empty lets the program go on, while 0 ends it after
    // showing help.
    EXPECT_EQ(r.Salida, c.salida);
    if (!c.mensaje.empty()) {
      EXPECT_NE(r.Mensajes.find(c.mensaje), std::string::npos) << r.Mensajes;
    }
    if (c.salida) {
      // Error o ayuda: siempre la lista de opciones.
      EXPECT_NE(r.Mensajes.find("Uso de pulsometrix:"), std::string::npos);
      // Option values are not compared once the program is due to exit.
      continue;
    }
    EXPECT_TRUE(r.Mensajes.empty());
    EXPECT_EQ(r.Opciones.Puerto, c.puerto);
    EXPECT_EQ(r.Opciones.SinVentana, c.sinVentana);
    EXPECT_EQ(r.Opciones.Desinstalar, c.desinstalar);
    EXPECT_EQ(r.Opciones.Reemplaza, c.reemplaza);
    EXPECT_EQ(r.Opciones.Url, c.url);
  }
}

// Options come in alphabetical order. A default is printed for -url but not for options whose
// default is zero or false.
TEST(Opciones, ListaDeUsoConNombreTipoDefectoYAyuda) {
  const std::string esperado =
      "Uso de prog:\n"
      "  -desinstalar\n"
      "    \tno disponible en piloto portable\n"
      "  -puerto entero\n"
      "    \tpuerto local de la interfaz (0 = automático)\n"
      "  -reemplaza entero\n"
      "    \tno disponible en piloto portable\n"
      "  -sin-ventana\n"
      "    \tno abrir la ventana; imprime la dirección\n"
      "  -url texto\n"
      "    \tcompatibilidad: solo destino ERP autorizado (por defecto \"" +
      urlERP() + "\")\n";
  EXPECT_EQ(textoUso("prog"), esperado);
}

TEST(Opciones, EnterosConLaSintaxisDeGo) {
  struct CasoEntero {
    const char* texto;
    std::optional<std::int64_t> valor;
  };
  // An underscore may follow a base prefix or sit between digits, but not end the number. 08 fails
  // because the leading zero selects octal. INT64_MIN has its own row because its magnitude is one
  // more than INT64_MAX, so reading the digits as a positive int64 and negating them would
  // overflow.
  const CasoEntero casos[] = {
      {"0", 0},
      {"+12", 12},
      {"-0b101", -5},
      {"0o17", 15},
      {"0X_ff", 255},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"-9223372036854775809", std::nullopt},
      {"08", std::nullopt},
      {"1_", std::nullopt},
      {" 1", std::nullopt},
      {"+", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.texto);
    const Resultado<std::int64_t> n = leerEnteroOpcion(c.texto);
    // Stops the test on a mismatch, because the lines below read either the value or the error
    // according to n.ok().
    ASSERT_EQ(n.ok(), c.valor.has_value());
    if (n.ok()) {
      EXPECT_EQ(n.valor(), *c.valor);
    } else {
      EXPECT_FALSE(n.error().Texto.empty());
    }
  }
}

}  // namespace
}  // namespace trovak
