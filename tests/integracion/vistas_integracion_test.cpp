// Análisis, comparación y correlaciones de informes de vistas a través del programa en
// marcha: respuestas de éxito, errores de cada paso y límites de cuerpo de cada ruta.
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

// Posts JSON bodies to the four /api/v21 routes of a running program and compares the status and
// the reply. The suite starts one program before its first test and deletes it after the last, so
// the tests share its process; SetUp checks that it is ready, and a failure there keeps the test
// body from running. Bodies come from fixture files, changed in one place per case so that a given
// error can have only one cause.
class VistasIntegracion : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { programa_ = new ProgramaEnMarcha("/tmp/trovak_vistas_"); }
  static void TearDownTestSuite() {
    delete programa_;
    programa_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(programa_->listo()) << "el programa no dio su dirección"; }

  using Resultado = prueba::ResultadoPost;
  static Resultado post(const std::string& ruta, const std::string& cuerpo,
                        const std::string& tipo = "application/json") {
    return programa_->post(ruta, cuerpo, tipo);
  }

  static json informe() { return json::parse(leerFixtura("ingreso/reporte_valido.json")); }
  // Builds the whole expected object, so comparing it with a reply also fails if the reply carries
  // any further key.
  static json error(const char* texto) { return json{{"error", texto}}; }

  static ProgramaEnMarcha* programa_;
};

ProgramaEnMarcha* VistasIntegracion::programa_ = nullptr;

TEST_F(VistasIntegracion, Analizar) {
  // The fixture is spliced in as raw text, so the program receives the file's own bytes and key
  // order.
  const std::string cuerpo = "{\"reporte\":" + leerFixtura("ingreso/reporte_valido.json") + "}";
  const Resultado r = post("/api/v21/analizar", cuerpo);
  ASSERT_EQ(r.estado, 200) << r.texto;
  EXPECT_EQ(r.tipo, "application/json; charset=utf-8");
  // Compares raw text and not parsed JSON, so key order, spacing and the final newline all count.
  EXPECT_EQ(r.texto, leerFixtura("ingreso/analizar_respuesta.json"));  // con su fin de línea

  // Un cuerpo de exactamente 8 MiB (relleno en blanco) se lee; un byte más, no.
  const std::size_t limite = 8'388'608;
  // Blanks after a JSON document are legal, so only the size differs between this request and the
  // next. The subtraction is unsigned: the body must be shorter than the limit or the padding
  // length would wrap to a huge number.
  EXPECT_EQ(post("/api/v21/analizar", cuerpo + std::string(limite - cuerpo.size(), ' ')).estado, 200);
  const Resultado grande = post("/api/v21/analizar", cuerpo + std::string(limite - cuerpo.size() + 1, ' '));
  EXPECT_EQ(grande.estado, 400);
  EXPECT_EQ(grande.cuerpo, error("JSON inválido o demasiado grande"));

  std::string conMayuscula = cuerpo;
  // The 8 is the length of the key with its two quotes. The fixture must contain it, since replace
  // throws when find returns npos.
  conMayuscula.replace(conMayuscula.find("\"sesion\""), 8, "\"Sesion\"");
  json invalido = informe();
  // Still a well-formed number under a known key, so it gets past the JSON checks and fails only
  // in the validation of the report.
  invalido["pedidos_omitidos"] = -1;
  struct Caso {
    const char* nombre;
    std::string cuerpo;
    std::string tipo;
    int estado;
    const char* error;
  };
  // Each case is stopped for a different reason and has its own message. The first sends the valid
  // body, so the 415 can come only from the content type.
  const Caso casos[] = {
      {"texto plano", cuerpo, "text/plain", 415, "se requiere JSON"},
      {"clave con mayúscula", conMayuscula, "application/json", 400, "JSON con forma o claves no permitidas"},
      {"dos documentos", cuerpo + cuerpo, "application/json", 400, "solo se admite un documento JSON"},
      {"reporte 5", R"({"reporte":5})", "application/json", 400, "JSON inválido"},
      {"informe fuera de límites", json{{"reporte", invalido}}.dump(), "application/json", 400,
       "informe pasivo QUELMAR 2.1 inválido o fuera de límites"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    const Resultado e = post("/api/v21/analizar", c.cuerpo, c.tipo);
    EXPECT_EQ(e.estado, c.estado);
    EXPECT_EQ(e.cuerpo, error(c.error));
  }
}

TEST_F(VistasIntegracion, Comparar) {
  // Dos navegaciones de dashboard por corrida: load y TTFB comparables.
  json cable = informe();
  cable["navegaciones"].push_back(cable["navegaciones"][0]);
  cable["navegaciones"][1]["load_ms"] = 1700;
  // Copied after the change above, so both runs share the session and a second load of 1700.
  json wifi = cable;
  wifi["corrida"] = "fedcba9876543210fedcba98";
  wifi["enlace_declarado"] = "wifi";
  wifi["navegaciones"][0]["load_ms"] = 2000;
  // The wifi run goes in as a and the cable run as b, so the result must follow enlace_declarado
  // and not the position. With two samples the expected load is their midpoint: wifi (2000 + 1700)
  // / 2 = 1850, and 1850 - 1600 gives the delta of 250.
  const Resultado r = post("/api/v21/comparar", json{{"a", wifi}, {"b", cable}}.dump());
  ASSERT_EQ(r.estado, 200) << r.texto;
  // Fatal on purpose: indexing a const JSON array past its end is undefined behaviour.
  ASSERT_EQ(r.cuerpo["vistas"].size(), 2u);
  EXPECT_EQ(r.cuerpo["vistas"][0],
            json::parse(R"({"vista":"dashboard","medida":"load","cable_ms":1600,)"
                        R"("wifi_ms":1850,"delta_ms":250,"muestras_cable":2,"muestras_wifi":2})"));
  EXPECT_EQ(r.cuerpo["vistas"][1]["medida"], "ttfb");
  // Neither run had its TTFB changed, so the difference is zero.
  EXPECT_EQ(r.cuerpo["vistas"][1]["delta_ms"], 0);

  const Resultado misma = post("/api/v21/comparar", json{{"a", cable}, {"b", cable}}.dump());
  EXPECT_EQ(misma.estado, 400);
  EXPECT_EQ(misma.cuerpo,
            error("comparación requiere dos corridas distintas de la misma sesión, cable y wifi declarados"));
  // A valid pair of distinct runs, but without the navigation added above, so each has too few
  // samples to compare.
  const Resultado pocas = post("/api/v21/comparar", json{{"a", informe()},
                                                         {"b",
                                                          [] {
                                                            json w = informe();
                                                            w["corrida"] = "fedcba9876543210fedcba98";
                                                            w["enlace_declarado"] = "wifi";
                                                            return w;
                                                          }()}}
                                                        .dump());
  EXPECT_EQ(pocas.estado, 400);
  EXPECT_EQ(pocas.cuerpo, error("no hay medidas comparables suficientes de vistas en las dos corridas"));
}

TEST_F(VistasIntegracion, CorrelacionApache) {
  const std::string csv = leerFixtura("correlacion/apache_valido.csv");
  const std::string cuerpo = json{{"reporte", informe()}, {"csv", csv}}.dump();
  const Resultado r = post("/api/v21/correlacion", cuerpo);
  ASSERT_EQ(r.estado, 200) << r.texto;
  EXPECT_EQ(r.cuerpo["minutos_con_datos"], 1);
  ASSERT_EQ(r.cuerpo["minutos"].size(), 2u);
  // Two measured requests with a maximum of 61000 ms: a midpoint would be at least 30500, so the
  // median of 800 is the lower value, unlike the load in the comparison. Only the 61000 one passes
  // 60 s, hence mayor_60s is 1.
  EXPECT_EQ(r.cuerpo["minutos"][0]["observados"][1],
            json::parse(R"({"paso":"login_post","metodo":"POST","conteo":2,"medidos":2,"mayor_60s":1,)"
                        R"("mediana_ms":800,"p95_ms":61000,"max_ms":61000})"));

  // Hasta 20 MiB de cuerpo.
  const std::size_t limite = 20'971'520;
  EXPECT_EQ(post("/api/v21/correlacion", cuerpo + std::string(limite - cuerpo.size(), '\n')).estado, 200);
  const Resultado grande =
      post("/api/v21/correlacion", cuerpo + std::string(limite - cuerpo.size() + 1, '\n'));
  EXPECT_EQ(grande.cuerpo, error("JSON inválido o demasiado grande"));

  const Resultado malo = post("/api/v21/correlacion", json{{"reporte", informe()}, {"csv", "x"}}.dump());
  EXPECT_EQ(malo.estado, 400);
  EXPECT_EQ(malo.cuerpo, error("CSV agregado Apache inválido o fuera de límites"));
  // Report and CSV are both valid here, so the unknown key x alone causes the rejection.
  const Resultado extra =
      post("/api/v21/correlacion", json{{"reporte", informe()}, {"csv", csv}, {"x", 1}}.dump());
  EXPECT_EQ(extra.cuerpo, error("JSON con forma o claves no permitidas"));
}

TEST_F(VistasIntegracion, CorrelacionFPM) {
  const Resultado r =
      post("/api/v21/correlacion-fpm",
           json{{"reporte", informe()}, {"csv", leerFixtura("correlacion/fpm_valido.csv")}}.dump());
  ASSERT_EQ(r.estado, 200) << r.texto;
  ASSERT_EQ(r.cuerpo["minutos"].size(), 4u);
  EXPECT_EQ(r.cuerpo["minutos"][0],
            json::parse(R"({"utc_minuto":"2025-03-04T10:05:00Z","clase":"slowlog","conteo":1})"));
  EXPECT_EQ(r.cuerpo["sesion"], "0123456789abcdef01234567");

  // The row has as many fields as the header, but x is no minute and z is no count.
  const Resultado malo =
      post("/api/v21/correlacion-fpm",
           json{{"reporte", informe()}, {"csv", "utc_minuto,clase,conteo\nx,y,z\n"}}.dump());
  EXPECT_EQ(malo.estado, 400);
  EXPECT_EQ(malo.cuerpo, error("CSV agregado PHP-FPM inválido o fuera de límites"));
  // The body has neither reporte nor csv, yet the answer is 415 and not 400: the content type is
  // judged before the body.
  const Resultado sinTipo = post("/api/v21/correlacion-fpm", "{}", "");
  EXPECT_EQ(sinTipo.estado, 415);
}

}  // namespace
}  // namespace trovak
