/*
 * Pins down how two runs, one by cable and one by Wi-Fi, are classified by connection type and
 * subtracted from each other. Except for the classification test, which builds bare reports, the
 * tests start from reports made by `corrida`, alter one aspect and look at the variant that
 * `compararV2` returns: either a comparison or an error with an exact text. The numbers, the note
 * and the JSON form are all compared literally, so a change of wording or key order shows up here.
 */
#include "analisis/comparacion.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "informe_prueba.h"

namespace trovak {
namespace {

using prueba::informeBase;

const std::string kNota =
    "Diferencia descriptiva Wi-Fi menos cable; ventanas distintas no prueban causalidad. Mantenga la misma red de salida cuando sea posible.";

// Informe de `tipo` con la mediana TCP y de primer byte de "erp/nueva" elegidas.
ReporteV2 corrida(const std::string& tipo, const std::string& codigo, double tcp, double ttfb) {
  // Three cycles per run are what the tests below count on when they expect 3 attempts.
  ReporteV2 r = informeBase(3, tipo);
  r.Corrida = codigo;
  for (CicloV2& c : r.Ciclos) {
    // Position 1 of each cycle holds the "erp/nueva" sample. With the same value in every cycle
    // the median is that value, so expected deltas can be worked out by hand.
    c.Muestras[1].TCPMs = tcp;
    c.Muestras[1].TTFBMs = ttfb;
  }
  return r;
}

TEST(TipoConexionV2, RecorreLosCiclos) {
  struct Caso {
    const char* nombre;
    std::vector<std::string> tipos;
    const char* esperado;
  };
  // Only runs made up of "cable" or "wifi" cycles get a definite type. Any other text, including
  // "ambigua" and the empty string, makes the whole run "desconocido", and so does having no
  // cycles. The last two rows hold the same three types in different order and expect different
  // answers, so the order of the walk is part of the contract.
  const Caso casos[] = {
      {"sin ciclos", {}, "desconocido"},
      {"todo cable", {"cable", "cable"}, "cable"},
      {"todo wifi", {"wifi"}, "wifi"},
      {"mezcla", {"cable", "wifi", "cable"}, "ambigua"},
      {"un ciclo otro", {"cable", "otro", "cable"}, "desconocido"},
      {"un ciclo ambigua", {"cable", "ambigua"}, "desconocido"},
      {"un ciclo desconocido", {"desconocido", "cable"}, "desconocido"},
      {"vacío", {"cable", ""}, "desconocido"},
      // El primer hallazgo termina el recorrido.
      {"mezcla antes de otro", {"cable", "wifi", "otro"}, "ambigua"},
      {"otro antes de mezcla", {"cable", "otro", "wifi"}, "desconocido"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    ReporteV2 r;
    for (const std::string& t : c.tipos) {
      r.Ciclos.emplace_back();
      r.Ciclos.back().Red.Tipo = t;
    }
    EXPECT_EQ(tipoConexionV2(r), c.esperado);
  }
}

TEST(CompararV2, DiferenciasWiFiMenosCableEnCualquierOrden) {
  const ReporteV2 cable = corrida("cable", "aaaaaaaaaaaaaaaaaaaaaaaa", 20.25, 100.1);
  const ReporteV2 wifi = corrida("wifi", "bbbbbbbbbbbbbbbbbbbbbbbb", 35.5, 180.3);
  const auto directa = compararV2(cable, wifi);
  ASSERT_TRUE(std::holds_alternative<ComparacionV2>(directa));
  const auto& c = std::get<ComparacionV2>(directa);
  EXPECT_EQ(c.Sesion, cable.Sesion);
  EXPECT_EQ(c.Cable.Intentos, 3);
  EXPECT_EQ(c.WiFi.TCP->MedianaMs, 35.5);
  // The sign is Wi-Fi minus cable: 35.5 - 20.25 = 15.25, positive when Wi-Fi is slower.
  EXPECT_EQ(c.DeltaTCPMedianaMs, 15.25);
  // 180.3 - 100.1 need not give exactly the literal 80.2 in binary floating point; the equality
  // holds only if the result is rounded.
  EXPECT_EQ(c.DeltaTTFBMedianaMs, 80.2);
  EXPECT_EQ(c.Nota, kNota);

  // Swapping the arguments must change nothing, since the roles come from the connection type of
  // each run and not from its position.
  const auto inversa = compararV2(wifi, cable);
  ASSERT_TRUE(std::holds_alternative<ComparacionV2>(inversa));
  EXPECT_EQ(std::get<ComparacionV2>(inversa), c);
  EXPECT_EQ(textoJSON(std::get<ComparacionV2>(inversa)), textoJSON(c));
}

TEST(CompararV2, ErroresEnSuOrden) {
  const std::string kSesion = "use dos corridas distintas del mismo código de sesión";
  const std::string kTipo = "se necesitan una corrida por cable y otra Wi-Fi con tipo no ambiguo";
  const std::string kIntentos = "ambas corridas necesitan intentos ERP observados";
  struct Caso {
    const char* nombre;
    std::function<void(ReporteV2& a, ReporteV2& b)> cambiar;
    std::string error;
  };
  // The table follows the order of the checks: session and run codes, then connection types, then
  // attempts. "misma corrida y dos cables" breaks the first two rules at once and expects the
  // session error. Two empty sessions are equal, yet they are rejected as well.
  const Caso casos[] = {
      {"misma corrida", [](ReporteV2& a, ReporteV2& b) { b.Corrida = a.Corrida; }, kSesion},
      {"sesiones distintas", [](ReporteV2&, ReporteV2& b) { b.Sesion = "ffffffffffffffffffffffff"; },
       kSesion},
      {"sin sesión", [](ReporteV2& a, ReporteV2& b) { a.Sesion = b.Sesion = ""; }, kSesion},
      {"misma corrida y dos cables",
       [](ReporteV2& a, ReporteV2& b) {
         b.Corrida = a.Corrida;
         for (auto& c : b.Ciclos) c.Red.Tipo = "cable";
       },
       kSesion},
      {"dos cables",
       [](ReporteV2&, ReporteV2& b) {
         for (auto& c : b.Ciclos) c.Red.Tipo = "cable";
       },
       kTipo},
      {"wifi ambigua", [](ReporteV2&, ReporteV2& b) { b.Ciclos[1].Red.Tipo = "cable"; }, kTipo},
      {"cable con un ciclo otro", [](ReporteV2& a, ReporteV2&) { a.Ciclos[2].Red.Tipo = "otro"; }, kTipo},
      {"cable sin erp/nueva",
       [](ReporteV2& a, ReporteV2&) {
         // Removing position 1 takes "erp/nueva" out of each cycle, leaving the cable run without
         // attempts to summarize.
         for (auto& c : a.Ciclos) c.Muestras.erase(c.Muestras.begin() + 1);
       },
       kIntentos},
      {"wifi con erp/nueva solo cancelada",
       [](ReporteV2&, ReporteV2& b) {
         for (auto& c : b.Ciclos) {
           // A cancelled sample does not count as an observed attempt, so a run holding only those
           // fails like one without samples.
           c.Muestras[1].OK = false;
           c.Muestras[1].FaseError = "cancelado";
         }
       },
       kIntentos},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    // Both reports are rebuilt for each case, so one change cannot leak into the next.
    ReporteV2 a = corrida("cable", "aaaaaaaaaaaaaaaaaaaaaaaa", 20, 100);
    ReporteV2 b = corrida("wifi", "bbbbbbbbbbbbbbbbbbbbbbbb", 30, 120);
    c.cambiar(a, b);
    const auto r = compararV2(a, b);
    ASSERT_TRUE(std::holds_alternative<Error>(r));
    EXPECT_EQ(std::get<Error>(r).Texto, c.error);
  }
}

TEST(CompararV2, NotaConParametrosDistintos) {
  struct Caso {
    const char* nombre;
    std::int64_t duracion;
    std::int64_t intervalo;
    bool frase;
  };
  // The cable run keeps the values of `informeBase`; the first row expects no extra sentence,
  // which ties those defaults to 5 and 30.
  const Caso casos[] = {
      {"iguales", 5, 30, false},
      {"otra duración", 10, 30, true},
      {"otro intervalo", 5, 60, true},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    ReporteV2 wifi = corrida("wifi", "bbbbbbbbbbbbbbbbbbbbbbbb", 30, 120);
    wifi.Parametros.DuracionMin = c.duracion;
    wifi.Parametros.IntervaloS = c.intervalo;
    wifi.Parametros.Ruta = true;  // las marcas no cuentan
    const auto r = compararV2(corrida("cable", "aaaaaaaaaaaaaaaaaaaaaaaa", 20, 100), wifi);
    ASSERT_TRUE(std::holds_alternative<ComparacionV2>(r));
    EXPECT_EQ(std::get<ComparacionV2>(r).Nota,
              c.frase ? kNota + " Las duraciones o intervalos también son distintos." : kNota);
  }
}

TEST(CompararV2, SinExitosWiFiDeltasNulos) {
  ReporteV2 wifi = corrida("wifi", "bbbbbbbbbbbbbbbbbbbbbbbb", 30, 120);
  // All the Wi-Fi attempts fail and lose their times, which is different from having no attempts.
  for (auto& c : wifi.Ciclos) {
    MuestraV2& m = c.Muestras[1];
    m.OK = false;
    m.TCPMs.reset();
    m.TLSMs.reset();
    m.EsperaMs.reset();
    m.TTFBMs.reset();
    m.FaseError = "tcp";
    m.TipoError = "timeout";
  }
  const auto r = compararV2(corrida("cable", "aaaaaaaaaaaaaaaaaaaaaaaa", 20, 100), wifi);
  ASSERT_TRUE(std::holds_alternative<ComparacionV2>(r));
  const auto& c = std::get<ComparacionV2>(r);
  // Failures still count as attempts, so the comparison succeeds and only the deltas are missing.
  EXPECT_EQ(c.WiFi.Intentos, 3);
  EXPECT_EQ(c.WiFi.Fallos, 3);
  EXPECT_FALSE(c.DeltaTCPMedianaMs.has_value());
  EXPECT_FALSE(c.DeltaTTFBMedianaMs.has_value());
  const std::string json = textoJSON(c);
  // Missing deltas are written as null and their keys stay in place.
  EXPECT_NE(json.find("\"delta_tcp_mediana_ms\":null,\"delta_ttfb_mediana_ms\":null,\"nota\":"),
            std::string::npos)
      << json;
}

TEST(CompararV2, DeltaRedondeadoDesdeMedianasRedondeadas) {
  // Medianas 10.125 → 10.13 y 10.134 → 10.13: la diferencia sale de los valores ya
  // redondeados (0), no de los crudos (0.009 → 0.01).
  const auto r = compararV2(corrida("cable", "aaaaaaaaaaaaaaaaaaaaaaaa", 10.125, 100),
                            corrida("wifi", "bbbbbbbbbbbbbbbbbbbbbbbb", 10.134, 100.125));
  ASSERT_TRUE(std::holds_alternative<ComparacionV2>(r));
  EXPECT_EQ(std::get<ComparacionV2>(r).DeltaTCPMedianaMs, 0);
  // 100.125 rounds to 100.13, and 100.13 - 100 rounded again gives 0.13.
  EXPECT_EQ(std::get<ComparacionV2>(r).DeltaTTFBMedianaMs, 0.13);
}

TEST(ComparacionV2AJSON, ClavesEnOrden) {
  const auto r = compararV2(corrida("cable", "aaaaaaaaaaaaaaaaaaaaaaaa", 20, 100),
                            corrida("wifi", "bbbbbbbbbbbbbbbbbbbbbbbb", 30.5, 120));
  ASSERT_TRUE(std::holds_alternative<ComparacionV2>(r));
  const std::string json = textoJSON(std::get<ComparacionV2>(r));
  // Searching backwards from position 0 can only match at the start, so this is a prefix test.
  EXPECT_EQ(json.rfind("{\"sesion\":\"0123456789abcdef01234567\",\"cable\":{\"intentos\":3,", 0), 0u) << json;
  EXPECT_NE(json.find("},\"wifi\":{\"intentos\":3,"), std::string::npos) << json;
  EXPECT_NE(json.find("\"delta_tcp_mediana_ms\":10.5,\"delta_ttfb_mediana_ms\":20,\"nota\":\"Diferencia "),
            std::string::npos)
      << json;
  EXPECT_EQ(json.back(), '}');
}

}  // namespace
}  // namespace trovak
