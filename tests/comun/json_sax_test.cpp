/*
 * Checks the JSON traversal in its two forms, one that pushes events to a handler and one that is
 * asked for them, against each other and against nlohmann. One handler rebuilds the document and
 * the other writes the events down as text; a helper feeds the second from the on-demand reader so
 * that both lists can be compared. Fixed tables cover the grammar, numeric limits and escapes, and
 * random mutations of a seed document look for disagreements. The last test covers numbers too
 * large for a double when they are delivered as values.
 */
#include "comun/json_sax.h"

#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <random>
#include <vector>

namespace trovak {
namespace {

using json = nlohmann::json;

// Rehace el documento a partir de los eventos, para compararlo con el de nlohmann.
class Constructor final : public ManejadorJSON {
 public:
  bool nulo() override { return valor(nullptr); }
  bool logico(bool b) override { return valor(b); }
  // Keeps the number's class when storing it, so the tests can tell an integer from a real in the
  // rebuilt document.
  bool numero(const NumeroJSON& n) override {
    switch (n.clase) {
      case NumeroJSON::Clase::entero:
        return valor(n.Entero);
      case NumeroJSON::Clase::natural:
        return valor(n.Natural);
      case NumeroJSON::Clase::real:
        return valor(n.Real);
    }
    return false;
  }
  bool cadena(std::string& s) override { return valor(s); }
  bool abrirObjeto() override { return abrir(json::object()); }
  // The key waits here until its value is complete. In {"a":{"b":1}} both keys are pending at
  // once: "b" is taken when 1 arrives, and "a" when the inner object closes.
  bool clave(std::string& k) override {
    claves_.push_back(k);
    return true;
  }
  bool cerrarObjeto() override { return cerrar(); }
  bool abrirLista() override { return abrir(json::array()); }
  bool cerrarLista() override { return cerrar(); }

  // Stays null until the root value is complete, so a text that breaks off halfway leaves no
  // partial document here.
  json resultado;

 private:
  // Puts a finished value where it belongs: as the result if no container is open, at the end of
  // the innermost list, or under the last pending key of the innermost object.
  bool valor(json v) {
    if (pila_.empty()) {
      resultado = std::move(v);
    } else if (pila_.back().is_array()) {
      pila_.back().push_back(std::move(v));
    } else {
      pila_.back()[claves_.back()] = std::move(v);  // la última clave repetida gana, como en nlohmann
      claves_.pop_back();
    }
    return true;
  }
  // The container is not linked to its parent yet; that happens on closing, once its contents are
  // complete.
  bool abrir(json v) {
    pila_.push_back(std::move(v));
    return true;
  }
  // Takes the container off the stack before handing it to valor, which must see the parent on
  // top. With [[1]], the inner close leaves only the outer list, and [1] is appended to it. It
  // relies on the traversal sending a close only after its open, since back() needs a non-empty
  // stack.
  bool cerrar() {
    json v = std::move(pila_.back());
    pila_.pop_back();
    return valor(std::move(v));
  }
  // Open containers, outermost first.
  std::vector<json> pila_;
  // Keys still without their value, innermost last.
  std::vector<std::string> claves_;
};

// Los eventos como texto, uno por elemento, con su valor: para comparar las dos formas del
// recorrido.
class Registro final : public ManejadorJSON {
 public:
  bool nulo() override { return anotar("null"); }
  bool logico(bool b) override { return anotar(b ? "true" : "false"); }
  bool numero(const NumeroJSON& n) override { return anotar(numeroTexto(n)); }
  // The prefix keeps a string apart from other events with the same text: the string "null" is
  // noted as "s:null", and a key would be "k:null".
  bool cadena(std::string& v) override { return anotar("s:" + v); }
  bool abrirObjeto() override { return anotar("{"); }
  bool clave(std::string& k) override { return anotar("k:" + k); }
  bool cerrarObjeto() override { return anotar("}"); }
  bool abrirLista() override { return anotar("["); }
  bool cerrarLista() override { return anotar("]"); }

  // Writes all the fields, including those that the class does not use, so the two forms must also
  // agree on what they leave there. The number 2 gives "n:1:0:2:0.000000:1": class 1, Entero 0,
  // Natural 2, Real 0 and LiteralEntero 1.
  static std::string numeroTexto(const NumeroJSON& n) {
    return "n:" + std::to_string(static_cast<int>(n.clase)) + ":" + std::to_string(n.Entero) + ":" +
           std::to_string(n.Natural) + ":" + std::to_string(n.Real) + ":" + std::to_string(n.LiteralEntero) +
           (n.FueraDeRango ? ":grande" : "");
  }
  bool anotar(std::string e) {
    eventos.push_back(std::move(e));
    return true;
  }
  std::vector<std::string> eventos;
};

// Los eventos del lector bajo demanda, con el final traducido al resultado del recorrido.
RecorridoJSON pedirEventos(const std::string& texto, std::vector<std::string>& eventos,
                           NumerosGrandesJSON grandes = NumerosGrandesJSON::terminar) {
  LectorJSON l(texto, grandes);
  Registro r;
  // Left only through one of the four final events; the others record something and ask for the
  // next.
  for (;;) {
    switch (l.siguiente()) {
      case LectorJSON::Evento::nulo:
        r.nulo();
        break;
      case LectorJSON::Evento::logico:
        r.logico(l.logico());
        break;
      case LectorJSON::Evento::numero:
        r.numero(l.numero());
        break;
      case LectorJSON::Evento::cadena:
        r.cadena(l.texto());
        break;
      case LectorJSON::Evento::clave:
        r.clave(l.texto());
        break;
      case LectorJSON::Evento::abrirObjeto:
        r.abrirObjeto();
        break;
      case LectorJSON::Evento::cerrarObjeto:
        r.cerrarObjeto();
        break;
      case LectorJSON::Evento::abrirLista:
        r.abrirLista();
        break;
      case LectorJSON::Evento::cerrarLista:
        r.cerrarLista();
        break;
      case LectorJSON::Evento::fin:
        // The events are handed over on the failing ends too, so callers can compare what was
        // delivered before the error.
        eventos = std::move(r.eventos);
        return RecorridoJSON::completo;
      case LectorJSON::Evento::restoTrasDocumento:
        eventos = std::move(r.eventos);
        return RecorridoJSON::restoTrasDocumento;
      case LectorJSON::Evento::sintaxis:
        eventos = std::move(r.eventos);
        // Un final se repite en cada llamada posterior.
        EXPECT_EQ(l.siguiente(), LectorJSON::Evento::sintaxis);
        return RecorridoJSON::sintaxis;
      case LectorJSON::Evento::numeroFueraDeRango:
        eventos = std::move(r.eventos);
        return RecorridoJSON::numeroFueraDeRango;
    }
  }
}

RecorridoJSON recorrer(const std::string& texto, json* doc = nullptr) {
  Constructor c;
  const RecorridoJSON r = recorrerJSON(texto, c);
  // Copied whatever the verdict, so the caller must look at the result before trusting the
  // document.
  if (doc) *doc = c.resultado;
  return r;
}

// Separates two kinds of failure. If a complete value has been read and something other than
// whitespace follows, the result is restoTrasDocumento: "nulll" is null and then "l". If no
// complete value can be read, it is sintaxis, which includes empty text and a leading byte order
// mark. Exponents are not symmetric: 1e400 is out of range, but 1e-400 is accepted.
TEST(RecorrerJSON, CasosDeLaGramatica) {
  struct Caso {
    std::string texto;
    RecorridoJSON resultado;
  };
  const Caso casos[] = {
      {R"( {"a":[1,-2,3.5e2,true,false,null,"x"],"b":{}} )", RecorridoJSON::completo},
      {"\t\r\n[ ]\n", RecorridoJSON::completo},
      {"", RecorridoJSON::sintaxis},
      {"   ", RecorridoJSON::sintaxis},
      {"\xEF\xBB\xBF{}", RecorridoJSON::sintaxis},
      {"{} {}", RecorridoJSON::restoTrasDocumento},
      {"5 x", RecorridoJSON::restoTrasDocumento},
      {"[1,]", RecorridoJSON::sintaxis},
      {"{\"a\":1,}", RecorridoJSON::sintaxis},
      {"{'a':1}", RecorridoJSON::sintaxis},
      {"{\"a\" 1}", RecorridoJSON::sintaxis},
      {"[1 2]", RecorridoJSON::sintaxis},
      {"[1}", RecorridoJSON::sintaxis},
      {"{\"a\":1]", RecorridoJSON::sintaxis},
      {"[", RecorridoJSON::sintaxis},
      {"/* c */ 1", RecorridoJSON::sintaxis},
      {"01", RecorridoJSON::restoTrasDocumento},  // "0" y luego "1"
      {"-", RecorridoJSON::sintaxis},
      {"1.", RecorridoJSON::sintaxis},
      {".5", RecorridoJSON::sintaxis},
      {"1e", RecorridoJSON::sintaxis},
      {"+1", RecorridoJSON::sintaxis},
      {"1e400", RecorridoJSON::numeroFueraDeRango},
      {"-1e400", RecorridoJSON::numeroFueraDeRango},
      {"1e-400", RecorridoJSON::completo},
      {"tru", RecorridoJSON::sintaxis},
      {"nulll", RecorridoJSON::restoTrasDocumento},
      {"\"a\tb\"", RecorridoJSON::sintaxis},     // control sin escapar
      {"\"\\x\"", RecorridoJSON::sintaxis},      // escape desconocido
      {"\"\\u12\"", RecorridoJSON::sintaxis},    // escape corto
      {"\"\\ud800\"", RecorridoJSON::sintaxis},  // sustituto alto suelto
      {"\"\\udc00\"", RecorridoJSON::sintaxis},  // sustituto bajo suelto
      {"\"\\ud83d\\ude00\"", RecorridoJSON::completo},
      {"\"\xC3\xB1\"", RecorridoJSON::completo},      // ñ
      {"\"\xC3\"", RecorridoJSON::sintaxis},          // UTF-8 cortado
      {"\"\xC0\xAF\"", RecorridoJSON::sintaxis},      // forma larga
      {"\"\xED\xA0\x80\"", RecorridoJSON::sintaxis},  // sustituto en UTF-8
      {"\"\xFF\"", RecorridoJSON::sintaxis},
      {"\"abc", RecorridoJSON::sintaxis},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.texto);
    EXPECT_EQ(recorrer(c.texto), c.resultado);
  }
}

TEST(RecorrerJSON, NumerosYCadenas) {
  json d;
  // The integers sit on both sides of the 64-bit limits: 2^64-1 and -2^63 remain integers, and one
  // step beyond each becomes a real. It is an ASSERT because the checks below index the rebuilt
  // list.
  ASSERT_EQ(recorrer(R"([-0, 18446744073709551615, 18446744073709551616, -9223372036854775808,)"
                     R"( -9223372036854775809, 1.5e3, 1E-2, "\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00"])",
                     &d),
            RecorridoJSON::completo);
  EXPECT_TRUE(d[0].is_number_integer());
  EXPECT_EQ(d[1].get<std::uint64_t>(), 18446744073709551615ULL);
  EXPECT_TRUE(d[2].is_number_float());
  EXPECT_EQ(d[3].get<std::int64_t>(), INT64_MIN);
  EXPECT_TRUE(d[4].is_number_float());
  EXPECT_EQ(d[5].get<double>(), 1500);
  EXPECT_EQ(d[6].get<double>(), 0.01);
  EXPECT_EQ(d[7].get<std::string>(), "\"\\/\b\f\n\r\t\xC3\xA9\xF0\x9F\x98\x80");
}

// Comparación con el analizador de nlohmann sobre mutaciones aleatorias de un documento:
// mismo veredicto y, cuando se acepta, el mismo documento; y las dos formas del recorrido
// dan los mismos eventos.
TEST(RecorrerJSON, MismoVeredictoQueNlohmann) {
  const std::string semilla =
      R"({"a":[1,-2.5e-3,true,false,null,"x\"y\\u00e9\u00f1"],"b":{"c":{},"d":[]},"e":0,"f":"\ud83d\ude00"})";
  // Mostly characters with a role in JSON, so that a change often hits the grammar. The last bytes
  // are a control character, the two halves of ñ and a lone continuation byte; they are picked one
  // at a time, which also yields broken UTF-8.
  const std::string alfabeto = "{}[],:\"\\0123456789.eE+-tfnrul \t\n\x01\xC3\xB1\x80";
  // The fixed seed, used with plain remainders instead of a library distribution, gives the same
  // texts on each run and platform, so a failure can be repeated.
  std::mt19937 azar(12345);
  int aceptados = 0;
  for (int i = 0; i < 20000; ++i) {
    std::string t = semilla;
    const int cambios = 1 + static_cast<int>(azar() % 3);
    // The check for empty text protects the remainder by t.size() from a division by zero.
    for (int k = 0; k < cambios && !t.empty(); ++k) {
      const std::size_t pos = azar() % t.size();
      const char c = alfabeto[azar() % alfabeto.size()];
      switch (azar() % 3) {
        case 0:
          t.insert(t.begin() + static_cast<std::ptrdiff_t>(pos), c);
          break;
        case 1:
          t.erase(pos, 1);
          break;
        default:
          t[pos] = c;
      }
    }
    SCOPED_TRACE(t);
    // El lector bajo demanda da los mismos eventos y el mismo final que el recorrido.
    Registro empujados;
    const RecorridoJSON final = recorrerJSON(t, empujados);
    std::vector<std::string> pedidos;
    // Rejected texts are compared as well, so both forms must stop at the same point and for the
    // same reason.
    ASSERT_EQ(pedirEventos(t, pedidos), final);
    ASSERT_EQ(pedidos, empujados.eventos);
    json nuestro;
    // Only completo counts as acceptance; trailing text and numbers out of range are rejections
    // for nlohmann too.
    const bool acepta = recorrer(t, &nuestro) == RecorridoJSON::completo;
    // With exceptions turned off, a bad text gives a discarded value instead of throwing.
    const json suyo = json::parse(t, nullptr, false);
    ASSERT_EQ(acepta, !suyo.is_discarded());
    if (acepta) {
      ++aceptados;
      // nlohmann treats 1 and 1.0 as equal, so this does not check the class of a number; the test
      // of numeric limits does that.
      ASSERT_EQ(nuestro, suyo);
    }
  }
  EXPECT_GT(aceptados, 1000);  // las mutaciones también producen documentos válidos
}

// Quien pide los números grandes como valores recibe ±infinito marcado y el recorrido sigue
// hasta su final de siempre; las dos formas del recorrido coinciden también aquí.
TEST(RecorrerJSON, NumerosGrandesEntregadosComoValores) {
  struct Caso {
    std::string texto;
    RecorridoJSON resultado;
    std::vector<std::string> eventos;
  };
  // The library's own text for infinity, since the recorded events are written with the same
  // function.
  const std::string inf = std::to_string(HUGE_VAL);
  // Class 2 (real), both integer fields at 0, infinity as the value, LiteralEntero 0 and the
  // out-of-range mark.
  const std::string grande = "n:2:0:0:" + inf + ":0:grande";
  const std::string grandeNegativo = "n:2:0:0:-" + inf + ":0:grande";
  // The first row goes on to read the 2 and close the list, where the default mode would have
  // ended at 1e400. The third and fourth show that a large number does not hide a later error. The
  // last is too small rather than too large: it arrives as 0 without the mark.
  const Caso casos[] = {
      {"[1e400,-1e400,2]", RecorridoJSON::completo, {"[", grande, grandeNegativo, "n:1:0:2:0.000000:1", "]"}},
      {R"({"a":1E999,"b":null})", RecorridoJSON::completo, {"{", "k:a", grande, "k:b", "null", "}"}},
      {"1e400 {}", RecorridoJSON::restoTrasDocumento, {grande}},
      {"[1e400,]", RecorridoJSON::sintaxis, {"[", grande}},
      {"1e-400", RecorridoJSON::completo, {"n:2:0:0:0.000000:0"}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.texto);
    Registro empujados;
    EXPECT_EQ(recorrerJSON(c.texto, empujados, NumerosGrandesJSON::entregar), c.resultado);
    EXPECT_EQ(empujados.eventos, c.eventos);
    std::vector<std::string> pedidos;
    EXPECT_EQ(pedirEventos(c.texto, pedidos, NumerosGrandesJSON::entregar), c.resultado);
    EXPECT_EQ(pedidos, c.eventos);
  }
}

}  // namespace
}  // namespace trovak
