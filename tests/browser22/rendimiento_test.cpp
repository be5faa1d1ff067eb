/*
 * Exercises ParsePerf, which turns a JSON string of twenty fields joined by "|", plus an elapsed
 * time, into an optional set of measurements. The tests take the valid sample from base(), alter
 * fields by position, rebuild the string with json() and check either the parsed values or whether
 * a result exists. Positions therefore carry the meaning: inserting or moving a field in base()
 * shifts what the other tests change.
 */
#include "rendimiento.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace trovak::browser22 {
namespace {

using Campos = std::vector<std::string>;

// Una muestra válida: 5 recursos, 3 de script, el más lento de script, Server-Timing "total".
Campos base() {
  // Position 0 is the version, 1 to 7 are times, 8 the resource count, 9 and 10 bytes, 11 and 12
  // observable and failed resources, 13 the limit flag. The rest go in pairs: 14 and 15 slowest
  // type and duration, 16 and 17 ajax count and maximum, 18 and 19 server timing type and
  // duration.
  return {"1",  "1.5", "2", "3", "50", "80",  "90", "2100", "5", "1563",
          "63", "2",   "1", "0", "5",  "402", "3",  "402",  "1", "42.25"};
}

// Fields are joined without escaping, so none may contain a quote or backslash unless a JSON
// escape is intended; {"a", "b"} becomes a|b inside quotes.
std::string json(const Campos& c) {
  std::string s = "\"";
  for (std::size_t i = 0; i < c.size(); ++i) s += (i ? "|" : "") + c[i];
  return s + "\"";
}

TEST(ParsePerf, MuestraValida) {
  const auto m = ParsePerf(json(base()), 3000);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->DNSMs, 1.5);
  EXPECT_EQ(m->TCPMs, 2);
  EXPECT_EQ(m->TLSMs, 3);
  EXPECT_EQ(m->TTFBMs, 50);
  EXPECT_EQ(m->DOMMs, 80);
  EXPECT_EQ(m->LoadMs, 90);
  EXPECT_EQ(m->QuietudMs, 2100);
  EXPECT_EQ(m->Recursos, 5);
  EXPECT_EQ(m->BytesTransferidos, 1563);
  EXPECT_EQ(m->BytesCodificados, 63);
  EXPECT_EQ(m->RecursosEstadoObservable, 2);
  EXPECT_EQ(m->HTTPErroresRecursos, 1);
  EXPECT_FALSE(m->RecursosLimitados);
  EXPECT_EQ(m->RecursoMasLentoTipo, "ajax");
  EXPECT_EQ(m->RecursoMasLentoMs, 402);
  EXPECT_EQ(m->AjaxRecursos, 3);
  EXPECT_EQ(m->AjaxMaxMs, 402);
  EXPECT_EQ(m->ServerTimingTipo, "total");
  EXPECT_EQ(m->ServerTimingMs, 42.25);
}

TEST(ParsePerf, CamposVaciosYEtiquetas) {
  Campos c = base();
  // A dash means not measured. With all seven times absent, an elapsed time of 0 has nothing to
  // contradict.
  for (int i = 1; i <= 7; ++i) c[i] = "-";
  c[14] = "0";
  c[15] = "-";
  c[16] = "0";
  c[17] = "-";
  c[18] = "0";
  c[19] = "-";
  const auto vacia = ParsePerf(json(c), 0);
  ASSERT_TRUE(vacia);
  EXPECT_FALSE(vacia->DNSMs || vacia->TTFBMs || vacia->QuietudMs || vacia->AjaxMaxMs ||
               vacia->ServerTimingMs);
  EXPECT_FALSE(vacia->RecursoMasLentoTipo || vacia->ServerTimingTipo);

  // Codes count from 1, so code k is entry k - 1: code 5 gives "ajax".
  const char* tipos[] = {"script", "css", "imagen", "fuente", "ajax", "media", "otro"};
  for (int k = 1; k <= 7; ++k) {
    Campos t = base();
    t[14] = std::to_string(k);
    EXPECT_EQ(ParsePerf(json(t), 3000)->RecursoMasLentoTipo, tipos[k - 1]);
  }
  const char* servidor[] = {"total", "server", "app"};
  for (int k = 1; k <= 3; ++k) {
    Campos t = base();
    t[18] = std::to_string(k);
    EXPECT_EQ(ParsePerf(json(t), 3000)->ServerTimingTipo, servidor[k - 1]);
  }
  Campos limitada = base();
  limitada[8] = "3000";
  limitada[13] = "1";
  EXPECT_TRUE(ParsePerf(json(limitada), 3000)->RecursosLimitados);
}

TEST(ParsePerf, Rechazos) {
  struct Caso {
    const char* nombre;
    std::function<void(Campos&)> cambiar;
    bool valida;
    double transcurrido = 3000;
  };
  const Caso casos[] = {
      {"19 campos", [](Campos& c) { c.pop_back(); }, false},
      {"21 campos", [](Campos& c) { c.push_back("0"); }, false},
      {"versión 2", [](Campos& c) { c[0] = "2"; }, false},
      {"número con exponente", [](Campos& c) { c[1] = "1e3"; }, false},
      {"número negativo", [](Campos& c) { c[1] = "-5"; }, false},
      {"número con signo +", [](Campos& c) { c[1] = "+5"; }, false},
      {"número con espacio", [](Campos& c) { c[1] = " 5"; }, false},
      {"número con dos puntos", [](Campos& c) { c[1] = "1.2.3"; }, false},
      {"número vacío", [](Campos& c) { c[1] = ""; }, false},
      {"número infinito", [](Campos& c) { c[1] = "Infinity"; }, false},
      {"tiempo justo en transcurrido + 2", [](Campos& c) { c[7] = "3002"; }, true},
      {"tiempo pasado de transcurrido + 2", [](Campos& c) { c[7] = "3002.01"; }, false},
      {"ttfb sobre dom por 2 ms", [](Campos& c) { c[4] = "82"; }, true},
      {"ttfb sobre dom por 3 ms", [](Campos& c) { c[4] = "83"; }, false},
      {"dom sobre load por 3 ms", [](Campos& c) { c[5] = "93"; }, false},
      {"ttfb sobre load por 3 ms, sin dom",
       [](Campos& c) {
         // Removing dom makes ttfb meet load directly: 93 against 90 is 3 ms over.
         c[5] = "-";
         c[4] = "93";
       },
       false},
      {"recursos 3001", [](Campos& c) { c[8] = "3001"; }, false},
      {"entero con decimales", [](Campos& c) { c[8] = "5.0"; }, false},
      {"bytes sobre 2^53 − 1", [](Campos& c) { c[9] = "9007199254740992"; }, false},
      {"bytes en 2^53 − 1", [](Campos& c) { c[10] = "9007199254740991"; }, true},
      {"observables sobre recursos", [](Campos& c) { c[11] = "6"; }, false},
      {"errores sobre observables", [](Campos& c) { c[12] = "3"; }, false},
      {"limitados 2", [](Campos& c) { c[13] = "2"; }, false},
      {"tipo lento 8", [](Campos& c) { c[14] = "8"; }, false},
      {"tipo lento sin duración", [](Campos& c) { c[15] = "-"; }, false},
      {"duración lenta sin tipo", [](Campos& c) { c[14] = "0"; }, false},
      {"tipo lento sin recursos",
       [](Campos& c) {
         // With no resources, the observable, error and ajax counts must drop to 0 as well, and
         // the ajax duration to a dash, or the rejection could come from those rules instead of
         // the leftover slow type.
         c[8] = "0";
         c[11] = c[12] = c[16] = "0";
         c[17] = "-";
       },
       false},
      {"ajax sobre recursos", [](Campos& c) { c[16] = "6"; }, false},
      {"ajax 0 con duración", [](Campos& c) { c[16] = "0"; }, false},
      {"server timing tipo 4", [](Campos& c) { c[18] = "4"; }, false},
      {"server timing sin duración", [](Campos& c) { c[19] = "-"; }, false},
      {"server timing sobre 7.200.000", [](Campos& c) { c[19] = "7200000.01"; }, false},
      {"server timing mayor que el lapso", [](Campos& c) { c[19] = "7200000"; }, true},
      {"transcurrido negativo", [](Campos&) {}, false, -1},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    Campos campos = base();
    c.cambiar(campos);
    EXPECT_EQ(ParsePerf(json(campos), c.transcurrido).has_value(), c.valida);
  }
}

TEST(ParsePerf, TextoDelNavegador) {
  const std::string valido = json(base());
  EXPECT_TRUE(ParsePerf(valido, 3000));
  EXPECT_FALSE(ParsePerf("", 3000));
  EXPECT_FALSE(ParsePerf("\"\"", 3000));                               // el guion devolvió texto vacío
  EXPECT_FALSE(ParsePerf(valido.substr(1, valido.size() - 2), 3000));  // sin comillas: no es JSON
  EXPECT_FALSE(ParsePerf("[" + valido + "]", 3000));
  EXPECT_FALSE(ParsePerf("null", 3000));
  EXPECT_FALSE(ParsePerf(valido + " " + valido, 3000));
  // Más de 1024 caracteres en total se rechaza aunque el contenido fuese válido.
  Campos largo = base();
  // The leading zeros keep the number's value at 1, so length is what is being tested.
  largo[1] = std::string(1000, '0') + "1";
  EXPECT_GT(json(largo).size(), 1024u);
  EXPECT_FALSE(ParsePerf(json(largo), 3000));
  // Escapes JSON dentro de la cadena se decodifican antes de partirla.
  std::string escapado = valido;
  // Only the first separator is escaped; the sample still splits into twenty fields once decoded.
  escapado.replace(escapado.find('|'), 1, "\\u007c");
  EXPECT_TRUE(ParsePerf(escapado, 3000));
}

}  // namespace
}  // namespace trovak::browser22
