/*
 * Checks that a report survives the trip to JSON and back, and that the helpers around it keep
 * their limits. Two builders assemble reports from fixed identifiers and instants, so
 * reporteRedJSON can be compared byte for byte with a stored fixture. leerReporte then reads the
 * same fixture, and the result must equal the report built in memory. The remaining tests cover
 * parameter validation, the generated codes and the fixed table of destinations.
 */
#include "red/reporte.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <variant>

#include "../apoyo/archivos.h"
#include "../apoyo/json_prueba.h"
#include "analisis/diagnostico.h"
#include "red/reporte_json.h"
#include "trovak/configuracion.h"

namespace trovak {
namespace {

using prueba::t;

// Both codes are constants of 24 hexadecimal digits, the length codigoV2 gives. A generated code
// would change on each run and no fixture could match it.
ReporteV2 reporteBase() {
  ReporteV2 r;
  r.Esquema = kEsquemaRed;
  r.Version = kVersion;
  r.Sesion = "0123456789abcdef01234567";
  r.Corrida = "89abcdef0123456789abcdef";
  return r;
}

// Sets only what the samples share. The caller fills in the phases it wants, and a phase left
// alone stands for one that was not measured.
MuestraV2 muestra(std::string destino, std::string modo, std::string_view inicio, std::string_view fin) {
  MuestraV2 m;
  m.Ciclo = 1;
  m.Destino = std::move(destino);
  m.Modo = std::move(modo);
  m.InicioUTC = t(inicio);
  m.FinUTC = t(fin);
  return m;
}

// Un ciclo con las cinco muestras (una correcta, un 404, una reutilizada sin fases de
// conexión, un tiempo agotado en TCP y una truncada), ruta, MTU y relojes.
ReporteV2 reporteUnCiclo() {
  ReporteV2 r = reporteBase();
  r.InicioUTC = t("2024-03-05T14:00:00.5Z");
  r.FinUTC = t("2024-03-05T14:02:01Z");
  r.Estado = "completado";
  r.Parametros = {2, 30, true, true, false};
  r.RelojInicio = RelojV2{"estimado_ntp", t("2024-03-05T14:00:00.6Z"), -12.5, 3.25};
  r.RelojFin = RelojV2{"sin_verificar", t("2024-03-05T14:02:00.9Z"), std::nullopt, std::nullopt};

  CicloV2 c;
  c.Numero = 1;
  c.InicioUTC = t("2024-03-05T14:00:01Z");
  c.FinUTC = t("2024-03-05T14:00:29.123456789Z");
  c.Red.Tipo = "wifi";
  c.Red.SenalPct = 78;
  c.Red.VelocidadMbps = 866;
  // The one-hour offset makes this 14:00:01.001Z, which is the instant the fixture comparison
  // depends on.
  c.Red.MarcaUTC = t("2024-03-05T15:00:01.001+01:00");  // se escribe en UTC
  // Positional initialisation, so the values must follow the field order of the type. The two
  // echoes, one answered in 3 ms and one without reply, agree with the "parcial" state.
  c.Red.Gateway = {"parcial",
                   2,
                   1,
                   1,
                   1,
                   {{t("2024-03-05T14:00:01.002Z"), "ok", 3.0},
                    {t("2024-03-05T14:00:02.002Z"), "sin_respuesta", std::nullopt}}};
  c.Red.EcoERP.Estado = "sin_destino";

  MuestraV2 cf = muestra("cloudflare", "nueva", "2024-03-05T14:00:01.01Z", "2024-03-05T14:00:01.2Z");
  cf.OK = true;
  cf.DNSMs = 12.5, cf.TCPMs = 20.01, cf.TLSMs = 35, cf.EsperaMs = 40.4, cf.TTFBMs = 108.91;
  // The total is first byte plus download: 108.91 + 0.07 = 108.98.
  cf.DescargaMs = 0.07, cf.TotalMs = 108.98;
  cf.HTTPStatus = 200, cf.BytesLeidos = 15086, cf.IntentosTCP = 1;

  MuestraV2 erp = muestra("erp", "nueva", "2024-03-05T14:00:01.01Z", "2024-03-05T14:00:01.912Z");
  // The four phases add up to the first byte, 1.5 + 700 + 80.25 + 120 = 901.75. No download time
  // is given, so this sample also exercises a missing value after a response that did arrive.
  erp.DNSMs = 1.5, erp.TCPMs = 700, erp.TLSMs = 80.25, erp.EsperaMs = 120, erp.TTFBMs = 901.75;
  erp.TotalMs = 902;
  erp.HTTPStatus = 404, erp.FaseError = "http", erp.TipoError = "http";
  erp.BytesLeidos = 512, erp.IntentosTCP = 1;

  MuestraV2 reu = muestra("erp", "reutilizada", "2024-03-05T14:00:02Z", "2024-03-05T14:00:02.1Z");
  reu.OK = true, reu.Reusada = true;
  // The connection phases stay unset because a reused connection has none. First byte plus
  // download gives the total, 95.6 + 4.4 = 100.
  reu.EsperaMs = 95.5, reu.TTFBMs = 95.6, reu.DescargaMs = 4.4, reu.TotalMs = 100;
  reu.HTTPStatus = 200, reu.BytesLeidos = 70000;

  MuestraV2 css = muestra("estatico", "nueva", "2024-03-05T14:00:01.01Z", "2024-03-05T14:00:04.0105Z");
  // With the failure in TCP, only the name resolution and the total have a time. The total matches
  // the instants above: from 1.01 s to 4.0105 s is 3000.5 ms.
  css.DNSMs = 2, css.TotalMs = 3000.5;
  css.FaseError = "tcp", css.TipoError = "timeout", css.SYNCompatible = true, css.IntentosTCP = 2;

  MuestraV2 g = muestra("google", "nueva", "2024-03-05T14:00:01.01Z", "2024-03-05T14:00:01.09Z");
  g.OK = true;
  g.DNSMs = 10, g.TCPMs = 15.5, g.TLSMs = 30, g.EsperaMs = 25, g.TTFBMs = 80.5, g.DescargaMs = 0.5;
  g.TotalMs = 81;
  g.HTTPStatus = 204, g.Truncada = true, g.BytesLeidos = 65536, g.IntentosTCP = 1;

  c.Muestras = {cf, erp, reu, css, g};
  r.Ciclos = {c};
  r.Rutas = {{"completa", t("2024-03-05T14:00:03Z"), true, {{1, "ttl_expirado", 2.0}, {2, "ok", 14.0}}}};
  // The two sizes agree with the probes listed after them: 1472 got through and 1500 was too big.
  r.MTU =
      MTUV2{"estimacion", t("2024-03-05T14:00:05Z"), 1472, 1500, {{1500, "demasiado_grande"}, {1472, "ok"}}};
  // Must come after the cycles are assigned, since the diagnosis is computed from them.
  r.Diagnostico = diagnosticarV2(r.Ciclos);
  r.ExportadoUTC = t("2024-03-05T14:05:00.123Z");
  r.Consentimiento = true;
  return r;
}

// A report with no cycles and no end instant, the least a running session can export. Writing and
// reading are checked against the same fixture, so an error in one direction cannot hide behind
// the matching error in the other.
TEST(ReporteV2JSON, InformeSinCiclos) {
  ReporteV2 r = reporteBase();
  r.InicioUTC = t("2024-03-05T14:00:00Z");
  r.Estado = "en_curso";
  r.Parametros = {10, 60, false, false, false};
  r.Diagnostico = diagnosticarV2(r.Ciclos);
  const std::string fixtura = prueba::leerFixtura("red/reporte_vacio.json");
  // Stops the test here, so an empty fixture is reported as such and not as a long JSON
  // difference.
  ASSERT_FALSE(fixtura.empty());
  EXPECT_EQ(reporteRedJSON(r), fixtura);

  auto leido = leerReporte(fixtura);
  // The streamed text is evaluated only when the assertion fails. On success std::get<Error> would
  // throw, because the variant holds the report.
  ASSERT_TRUE(std::holds_alternative<ReporteV2>(leido)) << std::get<Error>(leido).Texto;
  EXPECT_EQ(std::get<ReporteV2>(leido), r);
}

// Same double check with nearly all sections filled in, which brings optional values, fractional
// seconds and nested lists into the comparison.
TEST(ReporteV2JSON, InformeConUnCicloCompleto) {
  const ReporteV2 r = reporteUnCiclo();
  const std::string fixtura = prueba::leerFixtura("red/reporte_un_ciclo.json");
  ASSERT_FALSE(fixtura.empty());
  EXPECT_EQ(reporteRedJSON(r), fixtura);

  auto leido = leerReporte(fixtura);
  ASSERT_TRUE(std::holds_alternative<ReporteV2>(leido)) << std::get<Error>(leido).Texto;
  EXPECT_EQ(std::get<ReporteV2>(leido), r);
  // Y lo leído se vuelve a escribir igual.
  EXPECT_EQ(reporteRedJSON(std::get<ReporteV2>(leido)), fixtura);
}

TEST(ReporteV2JSON, DiagnosticoVacioDeUnInformeRecienCreado) {
  // El informe propio del motor lleva un diagnóstico vacío: listas y mapa siguen sin ser null.
  ReporteV2 r = reporteBase();
  r.InicioUTC = t("2024-03-05T14:00:00Z");
  // Diagnostico is left as constructed, without calling diagnosticarV2 as the other reports do.
  const std::string json = reporteRedJSON(r);
  EXPECT_NE(json.find(R"("diagnostico":{"categoria":"","confianza":"","resumen":"","evidencias":[],)"
                      R"("recomendacion":"","destinos":{}})"),
            std::string::npos)
      << json;
}

// The duration is checked first, so when both values are wrong its message wins: {0, 45} reports
// the duration and not the interval.
TEST(ValidarParametrosV2, DuracionPrimeroLuegoIntervalo) {
  const std::string duracion = "duración permitida: 2–120 minutos";
  const std::string intervalo = "intervalo permitido: 30 o 60 segundos";
  struct Caso {
    std::int64_t duracion, intervalo;
    std::string error;  // vacío = aceptado
  };
  // 1 and 121 sit just outside the accepted range, 2 and 120 on its edges.
  const Caso casos[] = {
      {1, 30, duracion},   {121, 30, duracion}, {2, 30, ""},        {120, 60, ""},
      {10, 45, intervalo}, {0, 45, duracion},   {60, 0, intervalo},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(std::to_string(c.duracion) + " min, " + std::to_string(c.intervalo) + " s");
    const Resultado<> valido = validarParametrosV2(c.duracion, c.intervalo, true, false, true);
    // error() is read only when validation failed; an accepted pair is compared as an empty text.
    EXPECT_EQ(valido ? "" : valido.error().Texto, c.error);
  }
}

// Twelve bytes give 24 digits. Each code is compared only with the one before it, enough to catch
// a source that keeps repeating itself.
TEST(CodigoV2, VeinticuatroHexadecimalesEnMinusculas) {
  std::string anterior;
  for (int i = 0; i < 20; ++i) {
    auto c = codigoV2();
    ASSERT_TRUE(std::holds_alternative<std::string>(c));
    const std::string& codigo = std::get<std::string>(c);
    EXPECT_EQ(codigo.size(), 24u);
    EXPECT_EQ(codigo.find_first_not_of("0123456789abcdef"), std::string::npos) << codigo;
    EXPECT_NE(codigo, anterior);
    anterior = codigo;
  }
  // Bytes conocidos: nibble alto primero.
  auto fija = codigoV2([](void* d, std::size_t n) {
    // Fills the buffer with F0, F1 and so on up to FB for the twelve bytes, so a swapped nibble or
    // a changed byte order would show in the text.
    auto* b = static_cast<unsigned char*>(d);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(0xF0 + i);
    return true;
  });
  EXPECT_EQ(std::get<std::string>(fija), "f0f1f2f3f4f5f6f7f8f9fafb");
}

// When the byte source returns false the result must be an error with a message, never a code
// built from an unfilled buffer.
TEST(CodigoV2, FuenteQueFallaNoDaCodigo) {
  auto c = codigoV2([](void*, std::size_t) { return false; });
  ASSERT_TRUE(std::holds_alternative<Error>(c));
  EXPECT_FALSE(std::get<Error>(c).Texto.empty());
}

TEST(DestinosV2, CuatroDestinosFijosEnOrden) {
  const auto& d = destinosV2();
  // Fatal on purpose: the checks below index up to 3.
  ASSERT_EQ(d.size(), 4u);
  const std::string erp(config::hostERP);
  EXPECT_EQ(d[0].ID, "erp");
  EXPECT_EQ(d[0].URL, "https://" + erp + "/v4/web/index.php");
  EXPECT_EQ(d[1].ID, "estatico");
  EXPECT_EQ(d[1].URL, "https://" + erp + "/v4/web/css/Nunito.css");
  EXPECT_EQ(d[2].ID, "google");
  EXPECT_EQ(d[2].URL, "https://" + std::string(config::hostGoogle) + "/generate_204");
  EXPECT_EQ(d[3].ID, "cloudflare");
  EXPECT_EQ(d[3].URL, "https://" + std::string(config::hostCloudflare) + "/favicon.ico");
}

}  // namespace
}  // namespace trovak
