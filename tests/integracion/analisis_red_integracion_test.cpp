// Comparación y correlación de corridas de red a través del programa en marcha: las
// respuestas de éxito, los errores de cada paso y los rechazos del lector JSON.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "../app/cliente_prueba.h"
#include "programa_en_marcha.h"

namespace trovak {
namespace {

using nlohmann::json;

using prueba::leerFixtura;
using prueba::ProgramaEnMarcha;

// One running program serves the whole suite, because starting it is the slow part. The tests
// share it and may run in any order, so none may rely on what another sent.
class AnalisisRedIntegracion : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite; googletest requires it to be static, which is
  // why the pointer is static too.
  static void SetUpTestSuite() { programa_ = new ProgramaEnMarcha("/tmp/trovak_analisis_red_"); }
  static void TearDownTestSuite() {
    delete programa_;
    programa_ = nullptr;
  }
  // A fatal failure in SetUp makes googletest skip the test body, so no request goes to a program
  // that did not start.
  void SetUp() override { ASSERT_TRUE(programa_->listo()) << "el programa no dio su dirección"; }

  // Parses the file anew on each call, so a test can alter its copy freely. A malformed fixture
  // throws, and googletest reports that as a failure of the test.
  static json fixtura(const char* nombre) {
    return json::parse(leerFixtura(std::string("analisis/") + nombre));
  }

  using Resultado = prueba::ResultadoPost;
  // The content type is a parameter because the rejection tables also send an empty one and a
  // wrong one, both answered with 415.
  static Resultado post(const std::string& ruta, const std::string& cuerpo,
                        const std::string& tipo = "application/json") {
    return programa_->post(ruta, cuerpo, tipo);
  }

  static std::string cuerpoComparacion(const json& a, const json& b) {
    return json{{"a", a}, {"b", b}}.dump();
  }
  // The CSV travels as a JSON string, so dump() escapes its line breaks and quotes.
  static std::string cuerpoCorrelacion(const json& reporte, const std::string& csv) {
    return json{{"reporte", reporte}, {"csv", csv}}.dump();
  }

  static ProgramaEnMarcha* programa_;
};

ProgramaEnMarcha* AnalisisRedIntegracion::programa_ = nullptr;

// The server has to tell the two runs apart by their link type and not by their position, so
// swapping a and b must give the same body, with the same sign in the differences.
TEST_F(AnalisisRedIntegracion, ComparacionEnCualquierOrden) {
  const json cable = fixtura("corrida_cable.json");
  const json wifi = fixtura("corrida_wifi.json");
  const Resultado directa = post("/api/v2/comparacion", cuerpoComparacion(cable, wifi));
  // Fatal, because an error response has none of the fields read below; the body is printed to
  // show the reason.
  ASSERT_EQ(directa.estado, 200) << directa.cuerpo.dump();
  EXPECT_EQ(directa.tipo, "application/json; charset=utf-8");
  const json& c = directa.cuerpo;
  EXPECT_EQ(c["sesion"], "0123456789abcdef01234567");
  EXPECT_EQ(c["cable"]["intentos"], 3);
  EXPECT_EQ(c["cable"]["tcp"]["mediana_ms"], 21.5);
  EXPECT_EQ(c["wifi"]["tcp"]["mediana_ms"], 45.5);
  // Wi-Fi minus cable: 45.5 − 21.5 = 24. The integer literal matches a decimal 24.0 because the
  // JSON library compares numbers by value.
  EXPECT_EQ(c["delta_tcp_mediana_ms"], 24);
  EXPECT_EQ(c["delta_ttfb_mediana_ms"], 81.25);
  EXPECT_EQ(
      c["nota"],
      "Diferencia descriptiva Wi-Fi menos cable; ventanas distintas no prueban causalidad. Mantenga la misma red de salida cuando sea posible.");
  const Resultado inversa = post("/api/v2/comparacion", cuerpoComparacion(wifi, cable));
  EXPECT_EQ(inversa.estado, 200);
  EXPECT_EQ(inversa.cuerpo, directa.cuerpo);
}

TEST_F(AnalisisRedIntegracion, ComparacionErroresDeCadaPaso) {
  const json cable = fixtura("corrida_cable.json");
  const json wifi = fixtura("corrida_wifi.json");
  json sinConsentimiento = wifi;
  sinConsentimiento["consentimiento_exportacion"] = false;
  json otroCable = cable;
  // A different run identifier is needed to get past the rule against comparing a run with itself
  // and reach the one about link types.
  otroCable["corrida"] = "fedcba9876543210fedcba98";
  const std::string cuerpo = cuerpoComparacion(cable, wifi);
  json claveDentro = cable;
  // The unknown key sits three levels down, which shows that the strict reading covers nested
  // objects and not just the top of the body.
  claveDentro["ciclos"][0]["muestras"][0]["extra"] = 1;

  struct Caso {
    const char* nombre;
    std::string cuerpo;
    std::string tipo;
    int estado;
    std::string error;
  };
  // The cases follow the path of a request: content type, JSON reading, report validity, then the
  // rules for the pair. The padding is 6 × 1024 × 1024 = 6291456 spaces; blanks after a document
  // are valid JSON, so size alone causes that rejection. A missing b is read without error and
  // fails later as an invalid report.
  const Caso casos[] = {
      {"sin tipo JSON", cuerpo, "", 415, "se requiere JSON"},
      {"texto plano", cuerpo, "text/plain", 415, "se requiere JSON"},
      {"clave desconocida arriba", json{{"a", cable}, {"b", wifi}, {"c", 1}}.dump(), "application/json", 400,
       "JSON inválido o demasiado grande"},
      {"clave desconocida en una muestra", cuerpoComparacion(claveDentro, wifi), "application/json", 400,
       "JSON inválido o demasiado grande"},
      {"dos documentos", cuerpo + " {}", "application/json", 400, "solo se admite un documento JSON"},
      {"no es JSON", "{\"a\":", "application/json", 400, "JSON inválido o demasiado grande"},
      {"más de 6 MiB", cuerpo + std::string(6291456, ' '), "application/json", 400,
       "JSON inválido o demasiado grande"},
      {"sin consentimiento", cuerpoComparacion(cable, sinConsentimiento), "application/json", 400,
       "se requieren dos archivos QUELMAR 2 válidos"},
      {"falta b", json{{"a", cable}}.dump(), "application/json", 400,
       "se requieren dos archivos QUELMAR 2 válidos"},
      {"la misma corrida", cuerpoComparacion(cable, cable), "application/json", 400,
       "use dos corridas distintas del mismo código de sesión"},
      {"dos por cable", cuerpoComparacion(cable, otroCable), "application/json", 400,
       "se necesitan una corrida por cable y otra Wi-Fi con tipo no ambiguo"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    const Resultado r = post("/api/v2/comparacion", c.cuerpo, c.tipo);
    EXPECT_EQ(r.estado, c.estado);
    // Compares the whole body, so an extra field would fail too. The inner parentheses keep the
    // macro from splitting its arguments at the commas inside the braces.
    EXPECT_EQ(r.cuerpo, (json{{"error", c.error}}));
  }
}

TEST_F(AnalisisRedIntegracion, CorrelacionConTelemetria) {
  const std::string csv = leerFixtura("analisis/telemetria_servidor.csv");
  // Un cuerpo de más de 6 MiB (relleno en blanco) también cabe en esta ruta.
  const Resultado r = post("/api/v2/correlacion", cuerpoCorrelacion(fixtura("corrida_wifi.json"), csv) +
                                                      std::string(7 * 1024 * 1024, '\n'));
  ASSERT_EQ(r.estado, 200) << r.cuerpo.dump();
  const json& c = r.cuerpo;
  EXPECT_EQ(c["corrida"], "fedcba9876543210fedcba98");
  EXPECT_EQ(
      c["nota_reloj"],
      "Corrección UTC con la envolvente de las estimaciones NTP de inicio y fin. No mide el desfase del servidor ni garantiza ausencia de saltos de reloj.");
  // The states add up to the events: 1 + 0 + 1 = 2. The second event below has the state reinicio,
  // so a restart is counted under sin_cobertura.
  EXPECT_EQ(c["cobertura"],
            (json{{"eventos", 2}, {"observados", 1}, {"con_hueco", 0}, {"sin_cobertura", 1}}));
  // Fatal, because the two elements are indexed next.
  ASSERT_EQ(c["eventos"].size(), 2u);
  const json& google = c["eventos"][0];
  EXPECT_EQ(google["destino"], "google");
  EXPECT_EQ(google["hora_cliente_utc"], "2024-03-05T10:00:31.1Z");
  EXPECT_EQ(google["hora_corregida_utc"], "2024-03-05T10:00:31.1135Z");  // desfase de 13,5 ms
  EXPECT_EQ(google["fase_error"], "tcp");
  EXPECT_EQ(google["estado_cobertura"], "observado");
  EXPECT_EQ(google["servidor_desde_utc"], "2024-03-05T10:00:30Z");
  // The extra nanosecond shows that times keep full precision in the response, while trailing
  // zeros are dropped, as in 31.1Z and 30Z.
  EXPECT_EQ(google["servidor_hasta_utc"], "2024-03-05T10:01:00.000000001Z");
  EXPECT_EQ(google["listen_overflows_delta"], 1);
  EXPECT_EQ(google["syn_retrans_delta"], 6);
  EXPECT_EQ(google["q_hasta"], 9);
  EXPECT_EQ(google["swapout_mib"], 0);
  // Just a fragment is checked, so the rest of the note can be reworded without breaking the test.
  EXPECT_NE(google["nota"].get<std::string>().find("no del destino de control"), std::string::npos);
  const json& erp = c["eventos"][1];
  EXPECT_EQ(erp["destino"], "erp");
  EXPECT_EQ(erp["tcp_ms"], 610);
  // A connection without an error leaves the key out altogether, whereas a difference that cannot
  // be computed is present with a null value. Clients can tell the two apart, so the checks
  // differ.
  EXPECT_FALSE(erp.contains("fase_error"));
  EXPECT_EQ(erp["estado_cobertura"], "reinicio");
  EXPECT_TRUE(erp["listen_drops_delta"].is_null());
  // The readings on either side of the restart are still reported, 9 before and 1 after, even
  // though the counter difference is null.
  EXPECT_EQ(erp["q_desde"], 9);
  EXPECT_EQ(erp["q_hasta"], 1);
}

TEST_F(AnalisisRedIntegracion, CorrelacionErroresDeCadaPaso) {
  const json wifi = fixtura("corrida_wifi.json");
  const std::string csv = leerFixtura("analisis/telemetria_servidor.csv");
  const std::string cuerpo = cuerpoCorrelacion(wifi, csv);
  json sinExportar = wifi;
  // Removing the export time and changing the case of the session lead to different texts below,
  // so the two checks are separate steps.
  sinExportar.erase("exportado_utc");
  json mayusculas = wifi;
  mayusculas["sesion"] = "0123456789ABCDEF01234567";

  struct Caso {
    const char* nombre;
    std::string cuerpo;
    std::string tipo;
    int estado;
    std::string error;
  };
  // The padding is 12 × 1024 × 1024 = 12582912 spaces, twice the amount used for the comparison
  // route. The negative counter comes in a row appended to the valid CSV, so the fixture has to
  // end in a line break for that row to stand alone.
  const Caso casos[] = {
      {"sin tipo JSON", cuerpo, "", 415, "se requiere JSON"},
      {"clave desconocida", json{{"reporte", wifi}, {"csv", csv}, {"extra", true}}.dump(), "application/json",
       400, "JSON inválido o demasiado grande"},
      {"csv que no es texto", json{{"reporte", wifi}, {"csv", 5}}.dump(), "application/json", 400,
       "JSON inválido o demasiado grande"},
      {"dos documentos", cuerpo + "[]", "application/json", 400, "solo se admite un documento JSON"},
      {"más de 12 MiB", cuerpo + std::string(12582912, ' '), "application/json", 400,
       "JSON inválido o demasiado grande"},
      {"informe sin exportar", cuerpoCorrelacion(sinExportar, csv), "application/json", 400,
       "archivo QUELMAR 2 no válido o fuera de límites"},
      {"sesión en mayúsculas", cuerpoCorrelacion(mayusculas, csv), "application/json", 400,
       "informe de medición inválido o con marcas de tiempo incoherentes"},
      {"CSV vacío", cuerpoCorrelacion(wifi, ""), "application/json", 400, "CSV vacío o mayor a 8 MiB"},
      {"CSV con contador negativo", cuerpoCorrelacion(wifi, csv + "2024-03-05T10:02:00Z,b,-1,0,0,,,,,,,,x\n"),
       "application/json", 400, "CSV con una métrica numérica inválida"},
  };
  // The cases go to the same process one after another, so a rejected request must also leave it
  // able to answer the next.
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    const Resultado r = post("/api/v2/correlacion", c.cuerpo, c.tipo);
    EXPECT_EQ(r.estado, c.estado);
    EXPECT_EQ(r.cuerpo, (json{{"error", c.error}}));
  }
}

}  // namespace
}  // namespace trovak
