/*
 * Checks the analysis that turns a passive browser report into per-step and per-view summaries, a
 * slowest step, a slowest view, evidence texts and notes. Most tests start from an empty report,
 * add a few requests or navigations and read the resulting structure; one sends a full fixture
 * through the HTTP route and compares the answer as text. Small helpers unwrap the result, find a
 * view by its label and look for a note. The expected values fix thresholds, tie-breaking,
 * rounding and order, and tell apart figures taken from requests and from navigations.
 */
#include "ingreso/analisis_vistas.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "../apoyo/rutas_analisis.h"
#include "comun/json_escritor.h"
#include "reporte_prueba.h"

namespace trovak {
namespace {

using prueba::navegacion;
using prueba::peticion;

// These texts are compared whole, not by prefix, so any change in wording or accents has to be
// made here as well.
const char* const kSinMuestras = "No hay muestras observadas para diagnosticar.";
const char* const kCobertura =
    "La cobertura es parcial: hay peticiones o navegaciones omitidas/incompletas; no se extrapolan.";
const char* const kRespaldo =
    "Sin load comparable, el ranking usa sólo duración de peticiones de fragmentos identificadas, no tiempo total de vista ni actividad de fondo.";
const char* const kSinLoad =
    "No hay un hito load de navegación completa para esta etiqueta. No se puede medir duración total ni usabilidad de vista.";
const char* const kNada =
    "Sin señales altas en las métricas observadas; no excluye problemas fuera de esta muestra.";

// Unwraps a result that is expected to succeed. On an Error it first records the text as a
// failure, then std::get throws std::bad_variant_access, so the test ends there instead of going
// on with an empty analysis.
AnalisisVistasV21 analizar(const ReporteVistasV21& r) {
  auto resultado = analizarVistasV21(r);
  if (auto* e = std::get_if<Error>(&resultado)) ADD_FAILURE() << e->Texto;
  return std::get<AnalisisVistasV21>(std::move(resultado));
}

// Returns a reference into a.Vistas, so the analysis must be a named object that outlives its use.
// The label has to be one that the analysed report contains.
const ResumenVistaV21& vista(const AnalisisVistasV21& a, const std::string& etiqueta) {
  auto it =
      std::find_if(a.Vistas.begin(), a.Vistas.end(), [&](const auto& v) { return v.Vista == etiqueta; });
  EXPECT_NE(it, a.Vistas.end()) << etiqueta;
  return *it;
}

bool tieneNota(const std::vector<std::string>& notas, const char* texto) {
  return std::find(notas.begin(), notas.end(), texto) != notas.end();
}

TEST(AnalizarVistasV21, RespuestaCompletaDeLaFixtura) {
  Peticion p;
  p.Metodo = "POST";
  p.Cabeceras.emplace_back("Content-Type", "application/json");
  // The fixture's text is spliced in unparsed, so the input does not depend on the project's own
  // JSON writer.
  p.Cuerpo = "{\"reporte\":" + prueba::leerFixtura("ingreso/reporte_valido.json") + "}";
  const Respuesta r = prueba::atenderAnalisis("/api/v21/analizar", p);
  EXPECT_EQ(r.Estado, 200);
  // A byte-for-byte comparison: key order, number format and spacing all count, and an intended
  // change of output needs a new fixture.
  EXPECT_EQ(r.Cuerpo, prueba::leerFixtura("ingreso/analizar_respuesta.json"));
}

TEST(AnalizarVistasV21, InformeInvalido) {
  ReporteVistasV21 r = prueba::reporteValido();
  // The borrowed value is one the report already carries as its Corrida. What breaks the report is
  // that the two identifiers are now equal.
  r.Sesion = r.Corrida;
  auto resultado = analizarVistasV21(r);
  ASSERT_TRUE(std::holds_alternative<Error>(resultado));
  EXPECT_EQ(std::get<Error>(resultado).Texto, "informe pasivo QUELMAR 2.1 inválido o fuera de límites");
}

TEST(AnalizarVistasV21, InformeSinMuestras) {
  const AnalisisVistasV21 a = analizar(prueba::reporteVacio());
  // An empty report still carries six general notes; the one about missing samples is the seventh
  // and comes last.
  ASSERT_EQ(a.Notas.size(), 7u);
  EXPECT_EQ(a.Notas[0].rfind("Observación pasiva.", 0), 0u);
  EXPECT_EQ(a.Notas[6], kSinMuestras);
  EXPECT_TRUE(a.Pasos.empty());
  EXPECT_TRUE(a.Vistas.empty());
  EXPECT_FALSE(a.PasoMasLento);
  EXPECT_FALSE(a.VistaMasLenta);
  EscritorJSON e;
  escribirJSON(e, a);
  // Empty lists are written as [] and absent results as null, so a client finds every key even
  // when there is nothing to report.
  EXPECT_NE(
      e.texto().find(R"("pasos":[],"vistas":[],"paso_mas_lento":null,"vista_mas_lenta":null,"notas":[)"),
      std::string::npos);
}

TEST(AnalizarVistasV21, NotaDeCoberturaParcial) {
  ReporteVistasV21 r = prueba::reporteVacio();
  // One incomplete request is enough to mark coverage as partial. That note goes in before the one
  // about missing samples, moving it from index 6 to 7.
  r.PedidosIncompletos = 1;
  const AnalisisVistasV21 a = analizar(r);
  ASSERT_EQ(a.Notas.size(), 8u);
  EXPECT_EQ(a.Notas[6], kCobertura);
  EXPECT_EQ(a.Notas[7], kSinMuestras);
}

TEST(AnalizarVistasV21, InformeDeIngresoSinDuraciones) {
  ReporteVistasV21 r = prueba::reporteVacio();
  // The last two arguments are the duration, left out here, and the time to first response.
  r.Peticiones = {
      peticion("login_post", "ingreso", "main_frame", "2025-03-04T10:01:00Z", std::nullopt, 300),
      peticion("dashboard", "dashboard", "xmlhttprequest", "2025-03-04T10:02:00Z", std::nullopt, 80)};
  r.Navegaciones = {navegacion("dashboard", "2025-03-04T10:01:30Z", 2000)};
  const AnalisisVistasV21 a = analizar(r);
  for (const auto& p : a.Pasos) {
    // A request without a duration is not counted as complete, yet its first response time is
    // still summarised.
    EXPECT_EQ(p.Completas, 0);
    EXPECT_FALSE(p.Duracion);
    EXPECT_TRUE(p.PrimeraRespuesta);
  }
  EXPECT_FALSE(vista(a, "dashboard").AjaxDuracion);
  // Steps are ranked by duration alone; first response times do not stand in for it.
  EXPECT_FALSE(a.PasoMasLento);
  // The 2000 ms load of "dashboard" is enough to rank views, so the AJAX fallback and its note are
  // not used.
  ASSERT_TRUE(a.VistaMasLenta);
  EXPECT_EQ(a.VistaMasLenta->Medida, "load");
  EXPECT_FALSE(tieneNota(a.Notas, kRespaldo));
}

TEST(AnalizarVistasV21, VistaSoloEnPeticiones) {
  ReporteVistasV21 r = prueba::reporteVacio();
  PeticionVistaV21 p = peticion("ordenes", "ordenes", "xmlhttprequest", "2025-03-04T10:01:00Z", 1000.0, 20);
  p.HTTPStatus = 404;
  r.Peticiones = {p};
  const AnalisisVistasV21 a = analizar(r);
  const ResumenVistaV21& v = vista(a, "ordenes");
  // These figures come from navigations. AjaxMax stays empty even though a 1000 ms AJAX request
  // exists, so it is not derived from the request list.
  EXPECT_FALSE(v.DNS || v.TTFB || v.Load || v.Quietud || v.AjaxMax);
  EXPECT_FALSE(v.RecursosMediana || v.BytesTransferidosMediana || v.BytesCodificadosMediana ||
               v.AjaxRecursosMediana);
  EXPECT_TRUE(v.ServerTiming.empty());
  // AJAX de 1000 ms, un 404 y sin load, en ese orden.
  ASSERT_EQ(v.Evidencias.size(), 3u);
  EXPECT_EQ(v.Evidencias[0].rfind("Se observó AJAX prolongado.", 0), 0u);
  EXPECT_EQ(v.Evidencias[1].rfind("Hubo peticiones con fallo", 0), 0u);
  EXPECT_EQ(v.Evidencias[2], kSinLoad);
  EscritorJSON e;
  escribirJSON(e, a);
  // A view without server timings writes an empty object, not null.
  EXPECT_NE(e.texto().find(R"("server_timing":{},)"), std::string::npos);
}

TEST(AnalizarVistasV21, ContadoresDePeticiones) {
  ReporteVistasV21 r = prueba::reporteVacio();
  // Four variants share the same step, view, type and method, so they fall into one group. Each is
  // a copy of an earlier one with a few fields changed, so a flag set here has to be cleared in
  // the copies: 503 with failure, 302 redirect, 499 with duration, 499 without.
  PeticionVistaV21 caida = peticion("ajax_otra", "inicio", "xmlhttprequest", "2025-03-04T10:01:00Z", 10.0);
  caida.Fallo = true;
  caida.HTTPStatus = 503;
  PeticionVistaV21 redirigida = caida;
  redirigida.Fallo = false;
  redirigida.Redireccion = true;
  redirigida.HTTPStatus = 302;
  PeticionVistaV21 completa = caida;
  completa.Fallo = false;
  completa.HTTPStatus = 499;
  PeticionVistaV21 sinDuracion = completa;
  sinDuracion.DuracionMs.reset();
  r.Peticiones = {caida, redirigida, completa, sinDuracion};
  const AnalisisVistasV21 a = analizar(r);
  ASSERT_EQ(a.Pasos.size(), 1u);
  const ResumenPasoV21& p = a.Pasos[0];
  EXPECT_EQ(p.Peticiones, 4);
  EXPECT_EQ(p.Fallos, 1);
  EXPECT_EQ(p.Redirecciones, 1);
  // Only the 499 with a duration is complete: a failure, a redirect or a missing duration each
  // rules a request out, while an HTTP error status does not.
  EXPECT_EQ(p.Completas, 1);
  // The status is counted even when the request also failed, so the 503 appears both here and
  // under Fallos.
  EXPECT_EQ(p.HTTP5xx, 1);
  EXPECT_EQ(p.HTTP4xx, 2);
  EXPECT_EQ(p.HTTP4xx5xx, 3);
  ASSERT_TRUE(p.Duracion);
  // Duration samples are wider than complete requests: the failed and the redirected one each
  // bring their 10 ms, and only the request without a duration is left out.
  EXPECT_EQ(p.Duracion->Muestras, 3);
  const ResumenVistaV21& v = vista(a, "inicio");
  // The view counts all four AJAX requests, including the one without a duration.
  EXPECT_EQ(v.Ajax, 4);
  EXPECT_EQ(v.Fallos, 1);
  EXPECT_EQ(v.HTTP4xx, 2);
  EXPECT_EQ(v.HTTP5xx, 1);
  EXPECT_EQ(v.Redirecciones, 1);
}

TEST(AnalizarVistasV21, PasoMasLentoEmpateYExclusiones) {
  ReporteVistasV21 r = prueba::reporteVacio();
  r.Peticiones = {
      // Empate de medianas: se queda la clave que ordena primero ("login_pagina|…" < "optica_auth|…").
      peticion("optica_auth", "seleccion_optica", "main_frame", "2025-03-04T10:01:00Z", 400.0),
      peticion("login_pagina", "ingreso", "main_frame", "2025-03-04T10:02:00Z", 400.0),
      // Fuera de los pasos de ingreso, aunque más lentos.
      peticion("ajax_arranque", "inicio", "xmlhttprequest", "2025-03-04T10:03:00Z", 9000.0),
      peticion("ordenes", "ordenes", "xmlhttprequest", "2025-03-04T10:04:00Z", 9000.0),
  };
  const AnalisisVistasV21 a = analizar(r);
  ASSERT_TRUE(a.PasoMasLento);
  // "optica_auth" comes first both in the file and in time, so the tie is settled by key and not
  // by which was seen first.
  EXPECT_EQ(a.PasoMasLento->Paso, "login_pagina");
  EXPECT_EQ(a.PasoMasLento->MedianaMs, 400);
  EXPECT_EQ(a.PasoMasLento->Muestras, 1);
  // Orden de bytes de la clave: "ajax_arranque" < "login_pagina" < "optica_auth" < "ordenes".
  ASSERT_EQ(a.Pasos.size(), 4u);
  // The steps barred from the ranking are still summarised; the exclusion affects only the choice
  // of the slowest.
  EXPECT_EQ(a.Pasos[0].Paso, "ajax_arranque");
  EXPECT_EQ(a.Pasos[3].Paso, "ordenes");
}

TEST(AnalizarVistasV21, VistaMasLentaPorLoadYRespaldoAjax) {
  struct Caso {
    const char* nombre;
    std::vector<NavegacionV21> navegaciones;
    std::vector<PeticionVistaV21> peticiones;
    const char* vista;  // nullptr = ninguna
    const char* medida;
    // Compared only when a view is expected, so the 0 in the last case is never read.
    double mediana;
    bool notaRespaldo;
  };
  // In the first case "ingreso" at 9000 ms is ignored and two views tie at 1200 ms, where
  // "caja_saldos" sorts before "referencias". In the second, "inicio" does not count and "ordenes"
  // has no load, so AJAX decides. Both 5000 ms requests of "facturas" are passed over, one being a
  // main_frame and the other the step "ajax_otra", which leaves "ordenes" at 700 ms. In the third
  // nothing qualifies, so there is neither a winner nor a fallback note.
  const Caso casos[] = {
      {"load de vistas de trabajo; las de ingreso no cuentan",
       {navegacion("ingreso", "2025-03-04T10:01:00Z", 9000),
        navegacion("facturas", "2025-03-04T10:02:00Z", 800),
        navegacion("caja_saldos", "2025-03-04T10:03:00Z", 1200),
        navegacion("referencias", "2025-03-04T10:04:00Z", 1200)},
       {},
       "caja_saldos",
       "load",
       1200,
       false},
      {"sin load de trabajo: respaldo por AJAX identificado",
       {navegacion("inicio", "2025-03-04T10:01:00Z", 3000),
        navegacion("ordenes", "2025-03-04T10:01:30Z", {})},
       {peticion("ordenes", "ordenes", "xmlhttprequest", "2025-03-04T10:02:00Z", 700.0),
        peticion("facturas", "facturas", "main_frame", "2025-03-04T10:03:00Z", 5000.0),
        peticion("ajax_otra", "facturas", "xmlhttprequest", "2025-03-04T10:04:00Z", 5000.0)},
       "ordenes",
       "ajax_duracion",
       700,
       true},
      {"ni load ni AJAX identificado",
       {navegacion("desconocida", "2025-03-04T10:01:00Z", 3000)},
       {peticion("inicio_menu", "inicio", "xmlhttprequest", "2025-03-04T10:02:00Z", 700.0)},
       nullptr,
       nullptr,
       0,
       false},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    ReporteVistasV21 r = prueba::reporteVacio();
    r.Navegaciones = c.navegaciones;
    r.Peticiones = c.peticiones;
    const AnalisisVistasV21 a = analizar(r);
    if (!c.vista) {
      EXPECT_FALSE(a.VistaMasLenta);
    } else {
      // Fatal on purpose, because the lines below dereference the optional.
      ASSERT_TRUE(a.VistaMasLenta);
      EXPECT_EQ(a.VistaMasLenta->Vista, c.vista);
      EXPECT_EQ(a.VistaMasLenta->Medida, c.medida);
      EXPECT_EQ(a.VistaMasLenta->MedianaMs, c.mediana);
    }
    EXPECT_EQ(tieneNota(a.Notas, kRespaldo), c.notaRespaldo);
    // When the fallback note is present it must also be the last one, after all the general notes.
    EXPECT_EQ(a.Notas.back() == kRespaldo, c.notaRespaldo);
  }
}

TEST(AnalizarVistasV21, EvidenciasYUmbrales) {
  struct Caso {
    const char* nombre;
    std::function<void(NavegacionV21&)> cambiar;
    std::vector<std::string> evidencias;
  };
  // Thresholds are inclusive and compared before rounding: 500 ms raises the DNS evidence, 499.99
  // does not, although it would print as 500. Printed values round halves to the even number, so
  // 500.5 becomes 500 and 501.5 becomes 502. The text saying that nothing stood out appears only
  // when no other evidence does.
  const Caso casos[] = {
      {"nada alto", [](NavegacionV21&) {}, {kNada}},
      {"DNS 500 exactos",
       [](NavegacionV21& n) { n.DNSMs = 500; },
       {"DNS: demora de establecimiento observada (máximo 500 ms); no localiza pérdida ni ISP."}},
      {"DNS 499.99", [](NavegacionV21& n) { n.DNSMs = 499.99; }, {kNada}},
      {"TLS 500.5 se escribe 500 y TCP va antes",
       [](NavegacionV21& n) {
         // TLS is set before TCP, but the evidence order is fixed by the analysis and puts TCP
         // first.
         n.TLSMs = 500.5;
         n.TCPMs = 501.5;
       },
       {"TCP: demora de establecimiento observada (máximo 502 ms); no localiza pérdida ni ISP.",
        "TLS: demora de establecimiento observada (máximo 500 ms); no localiza pérdida ni ISP."}},
      {"TTFB de 1000",
       [](NavegacionV21& n) { n.TTFBMs = 1000; },
       {"Primera respuesta tardía en navegación; puede incluir red, cola o aplicación. Requiere comparación y telemetría."}},
      {"recursos limitados y con errores",
       [](NavegacionV21& n) {
         n.Recursos = 10;
         n.RecursosLimitados = true;
         n.RecursosEstadoObservable = 5;
         n.HTTPErroresRecursos = 2;
       },
       {"Resource Timing señala cobertura limitada en algunas navegaciones; recuento, tamaños y recurso más lento describen sólo entradas observadas.",
        "Se observaron estados HTTP 4xx/5xx en recursos; cobertura depende de Resource Timing. No se suman a las peticiones observadas (puede haber solapamiento)."}},
      {"sin load", [](NavegacionV21& n) { n.LoadMs.reset(); }, {kSinLoad}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    ReporteVistasV21 r = prueba::reporteVacio();
    // A load of 1500 ms raises no evidence by itself, which is why the unchanged case can expect
    // the "nothing high" text.
    NavegacionV21 n = navegacion("pacientes", "2025-03-04T10:01:00Z", 1500);
    c.cambiar(n);
    r.Navegaciones = {n};
    const AnalisisVistasV21 a = analizar(r);
    // Compares the full list, so an extra evidence or a different order fails too.
    EXPECT_EQ(vista(a, "pacientes").Evidencias, c.evidencias);
  }
}

TEST(AnalizarVistasV21, OrdenTemporalEstable) {
  // Las mismas peticiones en desorden dan los mismos contadores, medianas y jitter que en orden.
  ReporteVistasV21 ordenado = prueba::reporteVacio();
  ordenado.Peticiones = {peticion("ajax_otra", "inicio", "xmlhttprequest", "2025-03-04T10:01:00Z", 10.0),
                         peticion("ajax_otra", "inicio", "xmlhttprequest", "2025-03-04T10:02:00Z", 20.0),
                         peticion("ajax_otra", "inicio", "xmlhttprequest", "2025-03-04T10:02:00Z", 30.0),
                         peticion("ajax_otra", "inicio", "xmlhttprequest", "2025-03-04T10:03:00Z", 10.0)};
  ReporteVistasV21 desordenado = ordenado;
  // The two swaps keep the 20 ms request ahead of the 30 ms one. Both start at 10:02, so a stable
  // sort by start time restores the series 10, 20, 30, 10.
  std::swap(desordenado.Peticiones[0], desordenado.Peticiones[3]);
  std::swap(desordenado.Peticiones[0], desordenado.Peticiones[1]);  // 20, 10(03:00), 30, 10(01:00)
  const AnalisisVistasV21 a = analizar(ordenado);
  const AnalisisVistasV21 b = analizar(desordenado);
  ASSERT_TRUE(a.Pasos[0].Duracion && b.Pasos[0].Duracion);
  // Serie 10, 20, 30, 10: jitter (10 + 10 + 20) / 3 = 13.33. En el orden del archivo sería otro.
  EXPECT_EQ(a.Pasos[0].Duracion->JitterMs, 13.33);
  EXPECT_EQ(*a.Pasos[0].Duracion, *b.Pasos[0].Duracion);
  // The view builds its own duration summary from the same requests, so it needs the same time
  // order as the step.
  EXPECT_EQ(*vista(a, "inicio").AjaxDuracion, *vista(b, "inicio").AjaxDuracion);
}

TEST(AnalizarVistasV21, RecursoMasLentoYServerTimingPorTipo) {
  ReporteVistasV21 r = prueba::reporteVacio();
  // Makes navigations of one view that differ only in start time, slowest resource and server
  // timing, so all three are merged into a single summary.
  auto nav = [](const char* inicio, double lento, const char* tipo, double st, const char* stTipo) {
    NavegacionV21 n = navegacion("facturas", inicio, 1000);
    n.Recursos = 3;
    n.RecursoMasLentoMs = lento;
    n.RecursoMasLentoTipo = tipo;
    n.ServerTimingMs = st;
    n.ServerTimingTipo = stTipo;
    return n;
  };
  // En el archivo, la navegación de "css" va primero pero empieza después.
  r.Navegaciones = {nav("2025-03-04T10:03:00Z", 300, "css", 50, "total"),
                    nav("2025-03-04T10:01:00Z", 300, "script", 40, "server"),
                    nav("2025-03-04T10:02:00Z", 100, "imagen", 60, "app")};
  const AnalisisVistasV21 a = analizar(r);
  const ResumenVistaV21& v = vista(a, "facturas");
  EXPECT_EQ(v.RecursoMasLentoTipo, "script");  // empate: gana la navegación anterior
  EXPECT_EQ(v.RecursoMasLentoMs, 300);
  EscritorJSON e;
  escribirJSON(e, a);
  const std::string json = e.texto();
  // The expected key order is alphabetical. File order would give total, server, app, and time
  // order server, app, total, so neither can pass by chance.
  const auto app = json.find(R"("app":{)"), server = json.find(R"("server":{)"),
             total = json.find(R"("total":{)");
  ASSERT_NE(app, std::string::npos);
  EXPECT_LT(app, server);
  EXPECT_LT(server, total);
  EXPECT_EQ(v.RecursosMediana, 3);
}

}  // namespace
}  // namespace trovak
