/*
 * Exercises the two functions that cross a browser report with an aggregated server CSV by UTC
 * minute: one for Apache requests, one for PHP-FPM events. Some checks call the function directly
 * and read the returned variant, which holds either the correlation or an Error. Others send a
 * JSON body built from the same report and CSV through the HTTP routes, to fix the status code,
 * the error text and the written key order. The PHP-FPM checks flatten each result into minute and
 * class pairs, so one comparison covers filtering and sorting together.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "../apoyo/rutas_analisis.h"
#include "../ingreso/reporte_prueba.h"
#include "comun/json_escritor.h"
#include "correlacion/correlacion_fpm.h"
#include "correlacion/correlacion_vistas.h"

namespace trovak {
namespace {

using prueba::t;

// Both correlations reject a bad report with this exact text, whether called directly or through a
// route, so a change of wording in either has to be matched here.
const char* const kInvalido = "informe pasivo QUELMAR 2.1 inválido o fuera de límites";

// Builds the one body shape that both correlation routes accept: the report as a nested object
// under "reporte" and the whole CSV as a single JSON string under "csv".
Peticion cuerpoCorrelacion(const ReporteVistasV21& reporte, const std::string& csv) {
  EscritorJSON e;
  e.abrirObjeto();
  e.clave("reporte");
  escribirJSON(e, reporte);
  e.campo("csv", std::string_view(csv));
  e.cerrarObjeto();
  Peticion p;
  p.Metodo = "POST";
  p.Cabeceras.emplace_back("Content-Type", "application/json");
  p.Cuerpo = e.tomar();
  return p;
}

TEST(CorrelacionarVistasV21, MinutosDelInformeConLineasDelServidor) {
  ReporteVistasV21 r = prueba::reporteValido();
  // Una navegación sola en el minuto 10:07; la petición de 10:06:59.999 cuenta en 10:06.
  NavegacionV21 n = r.Navegaciones[0];
  // The listed minutes come from the report's activity, not from its window. Unchanged, this
  // report gives two minutes, as the next test checks, although its window runs until 10:07:10;
  // this extra navigation is what adds the third.
  n.InicioUTC = t("2025-03-04T10:07:00Z");
  n.FinUTC = t("2025-03-04T10:07:05Z");
  r.Navegaciones.push_back(n);
  const Respuesta resp = prueba::atenderAnalisis(
      "/api/v21/correlacion", cuerpoCorrelacion(r, prueba::leerFixtura("correlacion/apache_valido.csv")));
  ASSERT_EQ(resp.Estado, 200) << resp.Cuerpo;
  const auto j = nlohmann::json::parse(resp.Cuerpo);
  EXPECT_EQ(j["sesion"], r.Sesion);
  EXPECT_EQ(j["corrida"], r.Corrida);
  ASSERT_EQ(j["minutos"].size(), 3u);
  EXPECT_EQ(j["minutos"][0]["utc_minuto"], "2025-03-04T10:05:00Z");
  EXPECT_EQ(j["minutos"][0]["peticiones"], 1);
  EXPECT_EQ(j["minutos"][0]["observados"].size(), 3u);
  // With "medidos" at 0 there is nothing to take a median or maximum from, so the three statistics
  // must be null and not 0. Comparing the whole object also catches an added or missing key.
  EXPECT_EQ(
      j["minutos"][0]["observados"][0],
      nlohmann::json::parse(R"({"paso":"login_post","metodo":"GET","conteo":1,"medidos":0,"mayor_60s":0,)"
                            R"("mediana_ms":null,"p95_ms":null,"max_ms":null})"));
  EXPECT_EQ(j["minutos"][0]["observados"][2]["paso"], "optica_auth");
  EXPECT_EQ(j["minutos"][1]["utc_minuto"], "2025-03-04T10:06:00Z");
  EXPECT_EQ(j["minutos"][1]["peticiones"], 1);
  // A minute with browser requests but no matching CSV row stays in the list with an empty array,
  // not null.
  EXPECT_EQ(j["minutos"][1]["observados"], nlohmann::json::array());
  EXPECT_EQ(j["minutos"][2]["utc_minuto"], "2025-03-04T10:07:00Z");
  EXPECT_EQ(j["minutos"][2]["peticiones"], 0);
  // Counts minutes that have CSV rows, not the rows: 10:05 alone holds three and still adds 1.
  EXPECT_EQ(j["minutos_con_datos"], 1);
  // rfind with position 0 can match only at the start, so this checks a prefix and leaves the rest
  // of the note free to change.
  EXPECT_EQ(j["nota"].get<std::string>().rfind("Cruce aproximado por minuto UTC", 0), 0u);
  // Key order has to be checked on the raw text, because nlohmann::json sorts object keys when it
  // parses.
  EXPECT_EQ(resp.Cuerpo.find(R"("minutos_con_datos":1,"nota":)") != std::string::npos, true);
}

TEST(CorrelacionarVistasV21, SoloCabeceraYErrores) {
  const ReporteVistasV21 r = prueba::reporteValido();
  // A header with no rows is a valid CSV: the report's minutes are still listed, each without
  // observations.
  auto solo =
      correlacionarVistasV21("utc_minuto,paso,metodo,conteo,medidos,mayor_60s,mediana_ms,p95_ms,max_ms\n", r);
  ASSERT_TRUE(std::holds_alternative<CorrelacionVistasV21>(solo));
  const auto& c = std::get<CorrelacionVistasV21>(solo);
  EXPECT_EQ(c.Minutos.size(), 2u);
  EXPECT_EQ(c.MinutosConDatos, 0);
  for (const auto& m : c.Minutos) EXPECT_TRUE(m.Observados.empty());

  // Se valida el informe antes que el CSV.
  ReporteVistasV21 malo = r;
  malo.Estado = "x";
  // Both arguments are bad here, so the returned text shows which check ran first.
  auto e1 = correlacionarVistasV21("", malo);
  ASSERT_TRUE(std::holds_alternative<Error>(e1));
  EXPECT_EQ(std::get<Error>(e1).Texto, kInvalido);
  // An empty text is not the same as a header without rows; it lacks the header and is an error.
  auto e2 = correlacionarVistasV21("", r);
  ASSERT_TRUE(std::holds_alternative<Error>(e2));
  EXPECT_EQ(std::get<Error>(e2).Texto, "CSV agregado Apache inválido o fuera de límites");
  const Respuesta resp = prueba::atenderAnalisis("/api/v21/correlacion", cuerpoCorrelacion(r, "x"));
  EXPECT_EQ(resp.Estado, 400);
  EXPECT_EQ(nlohmann::json::parse(resp.Cuerpo)["error"], "CSV agregado Apache inválido o fuera de límites");
}

// Reduces a result to minute and class pairs in output order. On an Error it records a failure and
// returns an empty list, so a caller that expects an empty list still fails. ADD_FAILURE is used
// because the fatal ASSERT macros need a function returning void.
std::vector<std::pair<std::string, std::string>> minutosFPM(const ReporteVistasV21& r,
                                                            const std::string& csv) {
  auto resultado = correlacionarFPMV21(csv, r);
  if (auto* e = std::get_if<Error>(&resultado)) {
    ADD_FAILURE() << e->Texto;
    return {};
  }
  std::vector<std::pair<std::string, std::string>> salida;
  for (const auto& m : std::get<CorrelacionFPMV21>(resultado).Minutos) {
    salida.emplace_back(formatearUTC(m.UTCMinuto), m.Clase);
  }
  return salida;
}

TEST(CorrelacionarFPMV21, SolapeConLaVentana) {
  const std::string csv = prueba::leerFixtura("correlacion/fpm_valido.csv");
  using V = std::vector<std::pair<std::string, std::string>>;
  // Ventana de la fixtura: 10:05:30 a 10:07:10.
  ReporteVistasV21 r = prueba::reporteValido();
  // Partial overlap is enough to keep a minute: the window opens at 10:05:30, yet all of 10:05
  // counts, and 10:07 counts for its first ten seconds.
  EXPECT_EQ(minutosFPM(r, csv), (V{{"2025-03-04T10:05:00Z", "slowlog"},
                                   {"2025-03-04T10:06:00Z", "session_start"},
                                   {"2025-03-04T10:07:00Z", "max_children"},
                                   {"2025-03-04T10:07:00Z", "worker_busy"}}));
  // Una ventana que termina justo a las 10:07:00 deja fuera ese minuto; una que empieza a
  // las 10:05:00 deja fuera el 10:04.
  ReporteVistasV21 justa = prueba::reporteVacio("2025-03-04T10:05:00Z", "2025-03-04T10:07:00Z");
  // A minute stays if it starts before the window ends and ends after the window starts. For 10:07
  // the first test is 10:07:00 < 10:07:00, for 10:04 the second is 10:05:00 > 10:05:00; both are
  // false.
  EXPECT_EQ(minutosFPM(justa, csv),
            (V{{"2025-03-04T10:05:00Z", "slowlog"}, {"2025-03-04T10:06:00Z", "session_start"}}));

  auto resultado = correlacionarFPMV21(csv, r);
  EscritorJSON e;
  escribirJSON(e, std::get<CorrelacionFPMV21>(resultado));
  const auto j = nlohmann::json::parse(e.texto());
  // A row whose count is 0 is kept and written as 0, not dropped as if it had no data.
  EXPECT_EQ(
      j["minutos"][2],
      nlohmann::json::parse(R"({"utc_minuto":"2025-03-04T10:07:00Z","clase":"max_children","conteo":0})"));
  EXPECT_EQ(j["nota"].get<std::string>().rfind("Contexto global PHP-FPM", 0), 0u);

  const std::string cabecera = "utc_minuto,clase,conteo\n";
  EXPECT_TRUE(minutosFPM(r, cabecera).empty());
  // Las seis clases salen en orden de bytes dentro de un minuto.
  std::string todas = cabecera;
  // The rows go in exactly reversed, so keeping the input order cannot pass.
  for (const char* c :
       {"worker_busy", "terminate_timeout", "slowlog", "session_start", "otro", "max_children"}) {
    todas += std::string("2025-03-04T10:06:00Z,") + c + ",1\n";
  }
  V esperado;
  for (const char* c :
       {"max_children", "otro", "session_start", "slowlog", "terminate_timeout", "worker_busy"}) {
    esperado.emplace_back("2025-03-04T10:06:00Z", c);
  }
  EXPECT_EQ(minutosFPM(r, todas), esperado);
}

TEST(CorrelacionarFPMV21, CSVRechazado) {
  const ReporteVistasV21 r = prueba::reporteValido();
  const std::string cabecera = "utc_minuto,clase,conteo\n";
  // Each text breaks one rule: missing header, byte order mark, swapped columns, class in the
  // wrong case, unknown class, leading zero, negative count, extra field, a time not on a whole
  // minute, repeated minute and class, unclosed quote. The duplicate lies outside the window, so
  // rows are validated before they are filtered.
  const std::string casos[] = {
      "",
      "\xEF\xBB\xBF" + cabecera,
      "utc_minuto,conteo,clase\n",
      cabecera + "2025-03-04T10:06:00Z,Slowlog,1\n",
      cabecera + "2025-03-04T10:06:00Z,slow,1\n",
      cabecera + "2025-03-04T10:06:00Z,slowlog,01\n",
      cabecera + "2025-03-04T10:06:00Z,slowlog,-1\n",
      cabecera + "2025-03-04T10:06:00Z,slowlog,1,2\n",
      cabecera + "2025-03-04T10:06:01Z,slowlog,1\n",
      // Duplicada fuera de la ventana: también se rechaza.
      cabecera + "2025-03-04T12:06:00Z,worker_busy,1\n2025-03-04T12:06:00Z,worker_busy,2\n",
      cabecera + "2025-03-04T12:06:00Z,worker_busy,\"1\n",
  };
  for (const auto& csv : casos) {
    SCOPED_TRACE(csv);
    auto resultado = correlacionarFPMV21(csv, r);
    // A fatal check, since std::get on the next line would throw if the CSV had been accepted.
    ASSERT_TRUE(std::holds_alternative<Error>(resultado));
    EXPECT_EQ(std::get<Error>(resultado).Texto, "CSV agregado PHP-FPM inválido o fuera de límites");
  }
  // "conteo" 0 se acepta y se muestra.
  EXPECT_EQ(minutosFPM(r, cabecera + "2025-03-04T10:06:00Z,otro,0\n").size(), 1u);

  ReporteVistasV21 malo = r;
  malo.Sesion = "x";
  const Respuesta resp =
      prueba::atenderAnalisis("/api/v21/correlacion-fpm", cuerpoCorrelacion(malo, cabecera));
  EXPECT_EQ(resp.Estado, 400);
  EXPECT_EQ(nlohmann::json::parse(resp.Cuerpo)["error"], kInvalido);
  const Respuesta bien = prueba::atenderAnalisis("/api/v21/correlacion-fpm", cuerpoCorrelacion(r, cabecera));
  EXPECT_EQ(bien.Estado, 200);
  // With no rows the list must be written as [] and sit directly before the note.
  EXPECT_NE(bien.Cuerpo.find(R"("minutos":[],"nota":)"), std::string::npos);
}

}  // namespace
}  // namespace trovak
