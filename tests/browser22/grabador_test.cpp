/*
 * Drives a Recorder by hand with invented times, in milliseconds since Begin, and checks what it
 * keeps, what it only counts and what it exports. Requests and responses arrive as separate calls
 * and become one record when they pair up; Perf adds navigations from a sample string. Finish
 * closes the measurement, and Export then returns the report as text. The fixture reads that text
 * back through the strict JSON reader, so many checks look at the parsed report and not at the
 * recorder itself. The last tests cover creation from a source of codes and the JSON depth
 * counter.
 */
#include "grabador.h"

#include <gtest/gtest.h>

#include <deque>

#include "ingreso/lector_json.h"
#include "ingreso/reporte_vistas.h"
#include "ingreso/validacion_vistas.h"
#include "opciones.h"
#include "trovak/configuracion.h"

namespace trovak::browser22 {
namespace {

const std::string kOrigen = "https://" + std::string(config::hostERP);
constexpr const char* kSesion = "0123456789abcdef01234567";
// Must differ from kSesion: CodigosDeCreacion relies on a run code equal to the session being
// drawn again.
constexpr const char* kCorrida = "89abcdef0123456789abcdef";
// The quotes are part of the value: the sample is itself a JSON string. Its fields go by position,
// and TextoExactoDelInforme shows where they end up: 1.5 is dns_ms, 2100 quietud_ms, the 5 before
// 402 becomes "ajax" and the 1 before 42.25 becomes "total". The leading 1 does not appear in the
// report.
const std::string kMuestra = "\"1|1.5|2|3|50|80|90|2100|5|1563|63|0|0|0|5|402|3|402|1|42.25\"";

// `login` says whether the login has already been seen, and it changes the result for the same
// address: /v4/web/index.php is the step entrada_v4 with false and has the view "inicio" with
// true.
std::optional<Route> ruta(const std::string& r, const char* metodo = "GET", bool login = false) {
  return Routes::Classify(kOrigen + r, metodo, login);
}

// The query matters as much as the path: this one has a view of its own, "dashboard", while the
// same ajax.php with ?x=1 has none.
const std::string kTablero = "/v4/web/ajax.php?module=Dashboard&controller=Dashboard&function=read";
const std::string kLogin = "/v4/web/indexLogin.php?module=Login&controller=Login&function=login";

class RecorderTest : public ::testing::Test {
 protected:
  // Begin fixes the instant that every later offset is added to. The extra microseconds are there
  // to check that they are cut off.
  void SetUp() override { r.Begin(*leerRFC3339("2025-03-04T10:00:00.123456Z")); }

  // El informe exportado, leído con el lector estricto del programa principal.
  ReporteVistasV21 exportar(std::int64_t ahora) {
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value. value_or("") lets the read go on to fail with its own message when there is no text.
    const auto texto = r.Export(ahora);
    EXPECT_TRUE(texto);
    ReporteVistasV21 informe;
    const auto lectura = leerDocumentoJSONEstricto(texto.value_or(""), informe);
    EXPECT_TRUE(lectura.ok()) << lectura.error().Texto << "\n" << texto.value_or("");
    return informe;
  }

  // GoogleTest builds a new fixture for each test, so no counter or pending request carries over.
  Recorder r{kSesion, kCorrida, "cable"};
};

TEST_F(RecorderTest, EmparejaPeticionYPrimeraRespuesta) {
  const auto t = ruta(kTablero);
  r.Request(t, "GET", 100, true);
  EXPECT_EQ(r.PendingCount(), 1u);
  r.Response(t, "GET", 350, 200);
  EXPECT_EQ(r.PendingCount(), 0u);
  ASSERT_EQ(r.Requests().size(), 1u);
  const auto& p = r.Requests()[0];
  EXPECT_EQ(p.Paso, "dashboard");
  EXPECT_EQ(p.Vista, "dashboard");
  EXPECT_EQ(p.Tipo, "xmlhttprequest");
  EXPECT_EQ(p.InicioMs, 100);
  EXPECT_EQ(p.FinMs, 350);
  EXPECT_EQ(p.HttpStatus, 200);
  EXPECT_FALSE(p.Redireccion);
  // Fecha con exactamente tres decimales: el inicio se corta al milisegundo.
  EXPECT_EQ(r.Date(0), "2025-03-04T10:00:00.123Z");
  // 123 ms of the start plus 1877 make exactly 2000, which carries into the seconds and still
  // prints three decimals.
  EXPECT_EQ(r.Date(1877), "2025-03-04T10:00:02.000Z");
}

TEST_F(RecorderTest, EstadosYRedirecciones) {
  struct Caso {
    int estado;
    std::optional<std::int64_t> http;
    bool redireccion;
  };
  // Both edges of the valid range are here: 100 and 599 are kept, 99 and 600 become null. A
  // response with an invalid status is still recorded. 304 shows that not every 3xx is a
  // redirection.
  const Caso casos[] = {{302, 302, true},         {301, 301, true},           {303, 303, true},
                        {307, 307, true},         {308, 308, true},           {304, 304, false},
                        {0, std::nullopt, false}, {600, std::nullopt, false}, {99, std::nullopt, false},
                        {100, 100, false},        {599, 599, false}};
  for (const auto& c : casos) {
    SCOPED_TRACE(c.estado);
    const auto t = ruta("/v4");
    // The same key can be reused on each turn because the response closes it before the next
    // request opens it.
    r.Request(t, "GET", 10, true);
    r.Response(t, "GET", 20, c.estado);
    ASSERT_FALSE(r.Requests().empty());
    EXPECT_EQ(r.Requests().back().HttpStatus, c.http);
    EXPECT_EQ(r.Requests().back().Redireccion, c.redireccion);
  }
}

TEST_F(RecorderTest, PeticionesQueNoSePuedenEmparejar) {
  const auto t = ruta(kTablero);
  // Dos abiertas con la misma clave: ninguna se registra.
  r.Request(t, "GET", 100, true);
  r.Request(t, "GET", 110, true);
  r.Response(t, "GET", 200, 200);
  r.Response(t, "GET", 210, 200);
  EXPECT_TRUE(r.Requests().empty());
  EXPECT_EQ(r.Incomplete(), 2);
  // Respuesta sin petición, petición no registrable, y respuesta antes de su petición.
  r.Response(t, "GET", 300, 200);
  r.Request(t, "GET", 400, false);
  r.Response(t, "GET", 410, 200);
  r.Request(t, "GET", 500, true);
  r.Response(t, "GET", 499, 200);
  EXPECT_TRUE(r.Requests().empty());
  // 2 from the ambiguous pair plus 3 from the cases above. Only the total is checked here, not
  // which call adds each one.
  EXPECT_EQ(r.Incomplete(), 5);
  // Sin ruta, o fuera de la ventana de 600.000 ms: nada.
  r.Request(std::nullopt, "GET", 10, true);
  r.Request(t, "GET", 600'001, true);
  r.Request(t, "GET", -1, true);
  // These three calls leave no trace in the incomplete count either: it goes from 5 to just 6
  // after the transport failure below.
  EXPECT_EQ(r.PendingCount(), 0u);
  // Un fallo de transporte cierra la petición como incompleta.
  r.Request(t, "GET", 700, true);
  r.Failure(t, "GET", 750);
  EXPECT_EQ(r.PendingCount(), 0u);
  EXPECT_EQ(r.Incomplete(), 6);
}

TEST_F(RecorderTest, LasFilas14y15SeEmparejanAunqueElIngresoLlegueEnMedio) {
  const auto antes = ruta("/v4/web/index.php", "GET", false);
  r.Request(antes, "GET", 10, true);
  // The login counts as observed when its POST is sent, without waiting for the response.
  r.Request(ruta(kLogin, "POST"), "POST", 20, true);
  ASSERT_TRUE(r.LoginObserved());
  // By now the same address classifies differently, so pairing cannot depend on both routes being
  // equal. The record keeps the step of the request.
  r.Response(ruta("/v4/web/index.php", "GET", true), "GET", 30, 200);
  ASSERT_EQ(r.Requests().size(), 1u);
  EXPECT_EQ(r.Requests()[0].Paso, "entrada_v4");
}

TEST_F(RecorderTest, VistaDelDocumentoActualYSegundoIngreso) {
  r.NewDocument(ruta("/v4/web/login.php"));
  const auto post = ruta(kLogin, "POST");
  r.Request(post, "POST", 10, true);
  r.Response(post, "POST", 20, 303);
  // A document without a route resets the current view to "desconocida"; otherwise the next
  // request would inherit "ingreso" from the login page.
  r.NewDocument(std::nullopt);
  const auto otra = ruta("/v4/web/ajax.php?x=1", "POST");
  r.Request(otra, "POST", 30, true);
  r.Response(otra, "POST", 40, 200);
  ASSERT_EQ(r.Requests().size(), 2u);
  EXPECT_EQ(r.Requests()[0].Vista, "ingreso");
  EXPECT_EQ(r.Requests()[1].Vista, "desconocida");  // sin vista propia: la del documento
  EXPECT_FALSE(r.RepeatedLogin());
  // A second login POST raises the flag and is counted as omitted, but it is never left pending.
  r.Request(post, "POST", 50, true);
  EXPECT_TRUE(r.RepeatedLogin());
  EXPECT_EQ(r.Omitted(), 1);
  EXPECT_EQ(r.PendingCount(), 0u);
}

TEST_F(RecorderTest, LimiteDeEventos) {
  const auto t = ruta(kTablero);
  for (int i = 0; i < 3999; ++i) {
    r.Request(t, "GET", i, true);
    // A response in the same millisecond as its request is valid; only an earlier one is refused,
    // as with 499 against 500.
    r.Response(t, "GET", i, 200);
  }
  r.Request(t, "GET", 5000, true);  // el evento 4000 aún cabe (pendiente)
  EXPECT_FALSE(r.Overflowed());
  EXPECT_EQ(r.PendingCount(), 1u);
  r.Request(ruta("/v4"), "GET", 5001, true);  // el siguiente no
  EXPECT_TRUE(r.Overflowed());
  EXPECT_EQ(r.Omitted(), 1);
  // The sample would fit in this span (2100 is below 6000), so it is the event limit that refuses
  // it, and the navigation is counted as omitted.
  EXPECT_FALSE(r.Perf(ruta("/v4/web/index.php", "GET", true), 0, 6000, kMuestra));
  EXPECT_EQ(r.NavOmitted(), 1);
  r.Finish(7000, false);
  const auto informe = exportar(7000);
  EXPECT_TRUE(validarVistasV21(informe).ok());
  // The request still open at Finish took up a place in the limit but does not become a record,
  // hence 3999 and not 4000.
  EXPECT_EQ(informe.Peticiones.size(), 3999u);
}

TEST_F(RecorderTest, LimiteDeNavegaciones) {
  const auto inicio = ruta("/v4/web/index.php", "GET", true);
  for (int i = 0; i < 100; ++i) EXPECT_TRUE(r.Perf(inicio, i * 10, i * 10 + 3000, kMuestra));
  // This one is valid in itself and exceeds only the limit of 100, so it is counted, unlike the
  // three calls below.
  EXPECT_FALSE(r.Perf(inicio, 2000, 5000, kMuestra));
  EXPECT_EQ(r.Navs().size(), 100u);
  EXPECT_EQ(r.NavOmitted(), 1);
  // Sin vista, con el inicio después del fin, o fuera de la ventana: ni se cuenta.
  EXPECT_FALSE(r.Perf(ruta("/v4/web/ajax.php"), 0, 3000, kMuestra));
  EXPECT_FALSE(r.Perf(inicio, 3001, 3000, kMuestra));
  EXPECT_FALSE(r.Perf(inicio, 0, 600'001, kMuestra));
  EXPECT_EQ(r.NavOmitted(), 1);
}

TEST_F(RecorderTest, MuestraRechazadaCuentaComoNavegacionOmitida) {
  const auto inicio = ruta("/v4/web/index.php", "GET", true);
  EXPECT_FALSE(r.Perf(inicio, 0, 100, kMuestra));  // quietud 2100 > 100 + 2
  EXPECT_EQ(r.NavOmitted(), 1);
  // A rejected sample does not block the next one: with a span of 3000 ms the same 2100 fits.
  EXPECT_TRUE(r.Perf(inicio, 0, 3000, kMuestra));
  ASSERT_EQ(r.Navs().size(), 1u);
  EXPECT_EQ(r.Navs()[0].Vista, "inicio");
}

TEST_F(RecorderTest, FinalYExportacion) {
  EXPECT_FALSE(r.Export(0)) << "no se exporta mientras está activo";
  const auto t = ruta(kTablero);
  r.Request(t, "GET", 100, true);
  r.Response(t, "GET", 350, 200);
  r.Request(t, "GET", 400, true);  // queda abierta
  EXPECT_TRUE(r.Perf(ruta("/v4/web/index.php", "GET", true), 0, 3000, kMuestra));
  r.OmitRequest();
  r.OmitNav();
  // The second argument chooses the final state: true gives "vencido", false gives "detenido".
  r.Finish(650'000, true);
  r.Finish(10, false);  // solo cuenta el primero
  r.Request(t, "GET", 500, true);
  // Zero for two reasons: Finish turned the request opened at 400 into an incomplete one, and the
  // request made afterwards is ignored.
  EXPECT_EQ(r.PendingCount(), 0u);

  // Export does not use up the recorder; this test calls it three times after Finish, with
  // different times.
  const auto informe = exportar(10);
  EXPECT_TRUE(validarVistasV21(informe).ok());
  EXPECT_EQ(informe.Esquema, "quelmar/vista/1");
  EXPECT_EQ(informe.Sesion, kSesion);
  EXPECT_EQ(informe.Corrida, kCorrida);
  EXPECT_EQ(informe.Estado, "vencido");
  EXPECT_EQ(informe.EnlaceDeclarado, "cable");
  EXPECT_TRUE(informe.ConsentimientoExportacion);
  EXPECT_EQ(diferenciaMs(informe.FinUTC, informe.InicioUTC), 600'000);  // 650.000 ms se recorta
  EXPECT_EQ(informe.ExportadoUTC, informe.FinUTC);                      // nunca antes del fin
  EXPECT_EQ(informe.PedidosOmitidos, 1);
  EXPECT_EQ(informe.NavegacionesOmitidas, 1);
  EXPECT_EQ(informe.PedidosIncompletos, 1);  // la que seguía abierta
  ASSERT_EQ(informe.Peticiones.size(), 1u);
  EXPECT_EQ(informe.Peticiones[0].PrimeraRespuestaMs, 250);
  EXPECT_FALSE(informe.Peticiones[0].DuracionMs);
  ASSERT_EQ(informe.Navegaciones.size(), 1u);
  EXPECT_EQ(informe.Navegaciones[0].ServerTimingMs, 42.25);
  EXPECT_EQ(informe.Navegaciones[0].RecursoMasLentoTipo, "ajax");

  // Exportado más tarde que el fin: esa hora.
  EXPECT_EQ(diferenciaMs(exportar(700'000).ExportadoUTC, informe.InicioUTC), 700'000);
  // El texto es JSON compacto en una línea, con las claves del registro de petición en orden.
  const std::string texto = *r.Export(0);
  // Looking for any space works only while no value in the report contains one.
  EXPECT_EQ(texto.find_first_of(" \n\r"), std::string::npos);
  EXPECT_NE(texto.find(R"("peticiones":[{"paso":"dashboard","vista":"dashboard","metodo":"GET",)"
                       R"("tipo":"xmlhttprequest","inicio_utc":"2025-03-04T10:00:00.223Z",)"),
            std::string::npos);
}

// El texto entero, byte a byte: claves en su orden, instantes con milisegundos, nulos y
// valores fijos de lo que el grabador no observa.
TEST_F(RecorderTest, TextoExactoDelInforme) {
  const auto t = ruta(kTablero);
  r.Request(t, "GET", 100, true);
  r.Response(t, "GET", 350, 302);
  // The route was classified as GET, yet the report says POST: the method comes from this argument
  // and not from the route.
  r.Request(t, "POST", 400, true);
  r.Response(t, "POST", 420, 0);  // sin estado HTTP válido
  EXPECT_TRUE(r.Perf(ruta("/v4/web/index.php", "GET", true), 10, 3000, kMuestra));
  r.Finish(5000, false);
  // Each instant is the offset plus the 123 ms of the start: 350 gives .473 and 420 gives .543.
  // Number format counts too: 2 is written without decimals, 1.5 with its own.
  EXPECT_EQ(
      r.Export(7000).value_or(""),
      R"({"esquema":"quelmar/vista/1","sesion":"0123456789abcdef01234567","corrida":"89abcdef0123456789abcdef",)"
      R"("inicio_utc":"2025-03-04T10:00:00.123Z","fin_utc":"2025-03-04T10:00:05.123Z","estado":"detenido",)"
      R"("enlace_declarado":"cable","consentimiento_exportacion":true,"exportado_utc":"2025-03-04T10:00:07.123Z",)"
      R"("pedidos_omitidos":0,"navegaciones_omitidas":0,"pedidos_incompletos":0,"peticiones":[)"
      R"({"paso":"dashboard","vista":"dashboard","metodo":"GET","tipo":"xmlhttprequest",)"
      R"("inicio_utc":"2025-03-04T10:00:00.223Z","fin_utc":"2025-03-04T10:00:00.473Z","primera_respuesta_ms":250,)"
      R"("duracion_ms":null,"http_status":302,"redireccion":true,"fallo":false},)"
      R"({"paso":"dashboard","vista":"dashboard","metodo":"POST","tipo":"xmlhttprequest",)"
      R"("inicio_utc":"2025-03-04T10:00:00.523Z","fin_utc":"2025-03-04T10:00:00.543Z","primera_respuesta_ms":20,)"
      R"("duracion_ms":null,"http_status":null,"redireccion":false,"fallo":false}],"navegaciones":[)"
      R"({"dns_ms":1.5,"tcp_ms":2,"tls_ms":3,"ttfb_ms":50,"dom_ms":80,"load_ms":90,"quietud_ms":2100,"recursos":5,)"
      R"("bytes_transferidos":1563,"bytes_codificados":63,"recursos_estado_observable":0,"http_errores_recursos":0,)"
      R"("recursos_limitados":false,"recurso_mas_lento_tipo":"ajax","recurso_mas_lento_ms":402,"ajax_recursos":3,)"
      R"("ajax_max_ms":402,"server_timing_tipo":"total","server_timing_ms":42.25,"vista":"inicio",)"
      R"("inicio_utc":"2025-03-04T10:00:00.133Z","fin_utc":"2025-03-04T10:00:03.123Z"}]})");
}

TEST_F(RecorderTest, DetenidoSinNadaTambienEsValido) {
  // A negative end is raised to 0, so the measurement ends at its start instead of before it.
  r.Finish(-5, false);
  const auto informe = exportar(0);
  EXPECT_TRUE(validarVistasV21(informe).ok());
  EXPECT_EQ(informe.Estado, "detenido");
  EXPECT_EQ(informe.FinUTC, informe.InicioUTC);
  EXPECT_TRUE(informe.Peticiones.empty());
}

TEST(Recorder, SinBeginNoExporta) {
  Recorder r(kSesion, kCorrida, "otro");
  // Finish alone is not enough: without Begin there is no start instant to build dates from.
  r.Finish(10, false);
  EXPECT_FALSE(r.Export(10));
}

TEST(Recorder, CodigosDeCreacion) {
  // La corrida se vuelve a sacar mientras coincide con la sesión.
  std::deque<std::string> codigos = {kSesion, kSesion, kCorrida};
  // Captures the queue by reference, so refilling `codigos` below feeds the same source. An empty
  // queue stands for a failure of the random source.
  auto fuente = [&]() -> std::optional<std::string> {
    if (codigos.empty()) return std::nullopt;
    auto c = codigos.front();
    codigos.pop_front();
    return c;
  };
  // Takes the session first, then the run: the second code equals the session and is discarded,
  // and the third is accepted.
  auto r = crearRecorder(std::nullopt, "wifi", fuente);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Session(), kSesion);
  EXPECT_EQ(r->Run(), kCorrida);
  // Con sesión dada solo se saca la corrida; sin azar no hay grabador.
  codigos = {kCorrida};
  EXPECT_EQ(crearRecorder(std::string("00000000000000000000000a"), "wifi", fuente)->Run(), kCorrida);
  // Depends on the previous call having taken the only code left.
  EXPECT_FALSE(crearRecorder(std::nullopt, "wifi", fuente));
  // La fuente del sistema da 24 hexadecimales en minúsculas, distintos cada vez.
  const auto a = Code(), b = Code();
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(codigoValido(*a));
  // 24 hexadecimal digits are 96 bits, so a chance match is negligible.
  EXPECT_NE(*a, *b);
}

TEST(Recorder, ProfundidadJSON) {
  EXPECT_EQ(profundidadJSON(R"({"a":[{"b":1}]})"), 3);
  // The escaped quote does not end the string, so the brackets after it are still text and only
  // the outer object counts.
  EXPECT_EQ(profundidadJSON(R"({"a":"[[[{{{\"]]"})"), 1);  // corchetes dentro de cadenas no cuentan
  EXPECT_EQ(profundidadJSON(std::string(17, '[') + std::string(17, ']')), 17);
}

}  // namespace
}  // namespace trovak::browser22
