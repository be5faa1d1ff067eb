/*
 * Runs the report validator and its time-window check against values on both sides of each limit.
 * A table pairs a small edit with the expected verdict; the first test loads the valid fixture
 * once, then edits and validates a fresh copy per row, so no row sees another's changes. The
 * second test calls the window check directly with literal times. The validator's error text is
 * the same whichever rule fails, so a row proves its rule only if the rest of the report stays
 * valid.
 */
#include "ingreso/validacion_vistas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "reporte_prueba.h"

namespace trovak {
namespace {

using prueba::t;

// One table row: the name is printed when the row fails, and the edit runs on a copy of the
// fixture before validation.
struct Caso {
  const char* nombre;
  // Edits the report in place and returns nothing. The rows' lambdas capture nothing, so the table
  // can be built before any report exists.
  std::function<void(ReporteVistasV21&)> cambiar;
  bool valido;
};

// Indexes without a bounds check, so it needs a non-empty list. The test asserts the fixture's
// sizes before running any row, and a row that clears the lists must not call this afterwards.
PeticionVistaV21& pet(ReporteVistasV21& r) { return r.Peticiones[0]; }
NavegacionV21& nav(ReporteVistasV21& r) { return r.Navegaciones[0]; }

// Cada caso rompe (o lleva justo al límite) una sola regla del informe válido de la fixtura.
const Caso kCasos[] = {
    {"fixtura sin cambios", [](ReporteVistasV21&) {}, true},
    // Cabecera del informe.
    {"esquema distinto", [](auto& r) { r.Esquema = "quelmar/vista/2"; }, false},
    {"sin consentimiento", [](auto& r) { r.ConsentimientoExportacion = false; }, false},
    {"sesión en mayúsculas", [](auto& r) { r.Sesion = "0123456789ABCDEF01234567"; }, false},
    {"corrida corta", [](auto& r) { r.Corrida = "89abcdef"; }, false},
    {"sesión igual a corrida", [](auto& r) { r.Corrida = r.Sesion; }, false},
    {"estado en_curso", [](auto& r) { r.Estado = "en_curso"; }, false},
    {"enlace con mayúsculas", [](auto& r) { r.EnlaceDeclarado = "WiFi"; }, false},
    {"enlace desconocido", [](auto& r) { r.EnlaceDeclarado = "desconocido"; }, true},
    // Ventana de observación.
    {"ventana de 30 min exactos",
     [](auto& r) {
       // The offset is in nanoseconds: 1,800,000,000,000 ns is 1800 s, exactly 30 minutes, and
       // still accepted.
       r.FinUTC = r.InicioUTC.mas(1'800'000'000'000);
       // The export time moves with the end, because an export earlier than the end is rejected by
       // itself.
       r.ExportadoUTC = r.FinUTC;
     },
     true},
    {"ventana de 30 min y 1 ns",
     [](auto& r) {
       // One nanosecond over the limit is enough to fail, so the length is compared without
       // rounding to seconds or milliseconds.
       r.FinUTC = r.InicioUTC.mas(1'800'000'000'001);
       r.ExportadoUTC = r.FinUTC;
     },
     false},
    {"fin antes del inicio", [](auto& r) { r.FinUTC = r.InicioUTC.mas(-1); }, false},
    {"exportado antes del fin", [](auto& r) { r.ExportadoUTC = r.FinUTC.mas(-1); }, false},
    {"exportado igual al fin", [](auto& r) { r.ExportadoUTC = r.FinUTC; }, true},
    {"exportado sin fijar", [](auto& r) { r.ExportadoUTC = Tiempo{}; }, false},
    {"año 1999",
     [](auto& r) {
       // The new window is well formed, 30 seconds long with its end after its start, which leaves
       // the year as what is wrong.
       r.InicioUTC = t("1999-12-31T23:59:00Z");
       r.FinUTC = t("1999-12-31T23:59:30Z");
       // The fixture's entries would fall outside the moved window and cause a rejection of their
       // own, so both lists are emptied.
       r.Peticiones.clear();
       r.Navegaciones.clear();
     },
     false},
    {"mismo instante escrito con +01:00", [](auto& r) { r.ExportadoUTC = t("2025-03-04T11:07:15.25+01:00"); },
     false},
    // Límites de tamaño y contadores.
    {"pedidos_omitidos -1", [](auto& r) { r.PedidosOmitidos = -1; }, false},
    {"pedidos_omitidos 10000000", [](auto& r) { r.PedidosOmitidos = 10'000'000; }, true},
    {"pedidos_omitidos 10000001", [](auto& r) { r.PedidosOmitidos = 10'000'001; }, false},
    {"navegaciones_omitidas 10000001", [](auto& r) { r.NavegacionesOmitidas = 10'000'001; }, false},
    {"pedidos_incompletos -5", [](auto& r) { r.PedidosIncompletos = -5; }, false},
    {"100 navegaciones y 3900 peticiones",
     [](auto& r) {
       // Fills up with copies of the first entry, so repeated entries are valid. 100 navigations
       // plus 3900 requests make 4000 entries, the largest accepted mix here.
       r.Navegaciones.resize(100, r.Navegaciones[0]);
       r.Peticiones.resize(3900, r.Peticiones[0]);
     },
     true},
    {"101 navegaciones", [](auto& r) { r.Navegaciones.resize(101, r.Navegaciones[0]); }, false},
    {"100 navegaciones y 3901 peticiones",
     [](auto& r) {
       // Navigations stay at their accepted maximum of 100, so the single extra request, 4001
       // entries in total, decides the result.
       r.Navegaciones.resize(100, r.Navegaciones[0]);
       r.Peticiones.resize(3901, r.Peticiones[0]);
     },
     false},
    // Peticiones.
    {"paso desconocido", [](auto& r) { pet(r).Paso = "login"; }, false},
    {"vista desconocida", [](auto& r) { pet(r).Vista = "Ingreso"; }, false},
    {"paso de trabajo con otra vista",
     [](auto& r) {
       // Both names are known ones; the rejection comes from pairing them, since this step does
       // not accept another view.
       pet(r).Paso = "dashboard";
       pet(r).Vista = "ordenes";
     },
     false},
    {"paso de ingreso con vista de trabajo", [](auto& r) { pet(r).Vista = "ordenes"; }, true},
    {"paso pacientes",
     [](auto& r) {
       // Step and view change together, because a work step with a different view is rejected.
       pet(r).Paso = "pacientes";
       pet(r).Vista = "pacientes";
     },
     true},
    {"método PUT", [](auto& r) { pet(r).Metodo = "PUT"; }, false},
    {"método OTHER", [](auto& r) { pet(r).Metodo = "OTHER"; }, true},
    {"tipo script", [](auto& r) { pet(r).Tipo = "script"; }, false},
    {"petición igual a la ventana",
     [](auto& r) {
       // Both ends touch the window's own ends, which shows that the limits are inclusive.
       pet(r).InicioUTC = r.InicioUTC;
       pet(r).FinUTC = r.FinUTC;
     },
     true},
    {"petición 1 ms antes de la ventana", [](auto& r) { pet(r).InicioUTC = r.InicioUTC.mas(-1'000'000); },
     false},
    {"petición acaba tras la ventana", [](auto& r) { pet(r).FinUTC = r.FinUTC.mas(1); }, false},
    {"petición con fin antes del inicio", [](auto& r) { pet(r).FinUTC = pet(r).InicioUTC.mas(-1); }, false},
    {"petición con desfase +01:00", [](auto& r) { pet(r).InicioUTC.desfase = 3600; }, false},
    {"estado HTTP 99", [](auto& r) { pet(r).HTTPStatus = 99; }, false},
    {"estado HTTP 100", [](auto& r) { pet(r).HTTPStatus = 100; }, true},
    {"estado HTTP 599", [](auto& r) { pet(r).HTTPStatus = 599; }, true},
    {"estado HTTP 600", [](auto& r) { pet(r).HTTPStatus = 600; }, false},
    {"primera = duración + 2",
     [](auto& r) {
       // Fixes the duration so the 2 ms tolerance is exact: 1000 + 2 = 1002 passes, while 1002.001
       // in the next row fails.
       pet(r).DuracionMs = 1000;
       pet(r).PrimeraRespuestaMs = 1002;
     },
     true},
    {"primera = duración + 2.001",
     [](auto& r) {
       pet(r).DuracionMs = 1000;
       pet(r).PrimeraRespuestaMs = 1002.001;
     },
     false},
    {"primera negativa", [](auto& r) { pet(r).PrimeraRespuestaMs = -0.5; }, false},
    {"duración NaN", [](auto& r) { pet(r).DuracionMs = std::nan(""); }, false},
    {"duración mayor que la petición + 2", [](auto& r) { pet(r).DuracionMs = 1202.001; }, false},
    {"petición de 0 ms con primera 2",
     [](auto& r) {
       // With start equal to end the request lasts 0 ms, so the first response may reach only 0 +
       // 2 = 2 ms.
       pet(r).FinUTC = pet(r).InicioUTC;
       // A duration left in place would have to fit within 0 + 2 ms as well; removing it makes the
       // first response be measured against the request's own length.
       pet(r).DuracionMs.reset();
       pet(r).PrimeraRespuestaMs = 2;
     },
     true},
    {"petición de 0 ms con primera 2.001",
     [](auto& r) {
       pet(r).FinUTC = pet(r).InicioUTC;
       pet(r).DuracionMs.reset();
       pet(r).PrimeraRespuestaMs = 2.001;
     },
     false},
    // Navegaciones.
    {"navegación con vista desconocida", [](auto& r) { nav(r).Vista = "login"; }, false},
    {"navegación fuera de la ventana", [](auto& r) { nav(r).FinUTC = r.FinUTC.mas(1'000'000); }, false},
    {"recursos 3000", [](auto& r) { nav(r).Recursos = 3000; }, true},
    {"recursos 3001", [](auto& r) { nav(r).Recursos = 3001; }, false},
    {"ajax_recursos mayor que recursos", [](auto& r) { nav(r).AjaxRecursos = 21; }, false},
    {"bytes 2^53 - 1", [](auto& r) { nav(r).BytesTransferidos = 9'007'199'254'740'991; }, true},
    {"bytes 2^53", [](auto& r) { nav(r).BytesCodificados = 9'007'199'254'740'992; }, false},
    {"bytes negativos", [](auto& r) { nav(r).BytesCodificados = -1; }, false},
    {"dns mayor que la navegación + 2", [](auto& r) { nav(r).DNSMs = 5002.5; }, false},
    {"quietud negativa", [](auto& r) { nav(r).QuietudMs = -1; }, false},
    {"ajax_max infinito", [](auto& r) { nav(r).AjaxMaxMs = INFINITY; }, false},
    {"server_timing mayor que la navegación", [](auto& r) { nav(r).ServerTimingMs = 7'200'000; }, true},
    {"server_timing sobre 7200000", [](auto& r) { nav(r).ServerTimingMs = 7'200'000.5; }, false},
    {"ttfb > dom + 2", [](auto& r) { nav(r).TTFBMs = 902.5; }, false},
    {"dom > load + 2", [](auto& r) { nav(r).DOMMs = 1502.5; }, false},
    {"ttfb > load + 2 sin dom",
     [](auto& r) {
       // Without this value TTFB is compared directly with load, here 300 + 2 = 302 ms. Keeping it
       // could trip the separate DOM against load rule. The row relies on the fixture's TTFB being
       // above 302.
       nav(r).DOMMs.reset();
       nav(r).LoadMs = 300;
     },
     false},
    {"ttfb = dom + 2", [](auto& r) { nav(r).TTFBMs = 902; }, true},
    {"recurso más lento sin duración", [](auto& r) { nav(r).RecursoMasLentoMs.reset(); }, false},
    {"server_timing sin tipo", [](auto& r) { nav(r).ServerTimingTipo.reset(); }, false},
    {"recursos 0 con recurso más lento",
     [](auto& r) {
       // Zero resources forces the dependent counts to zero too, since none may exceed its total.
       // Only the slowest resource is left contradicting the count.
       nav(r).Recursos = 0;
       nav(r).AjaxRecursos = 0;
       // Must be absent rather than 0: a maximum without any ajax resources is rejected even when
       // it is zero.
       nav(r).AjaxMaxMs.reset();
       nav(r).RecursosEstadoObservable = 0;
       nav(r).HTTPErroresRecursos = 0;
     },
     false},
    {"tipo de recurso desconocido", [](auto& r) { nav(r).RecursoMasLentoTipo = "font"; }, false},
    {"tipo de server_timing desconocido", [](auto& r) { nav(r).ServerTimingTipo = "db"; }, false},
    {"estado observable sin errores", [](auto& r) { nav(r).HTTPErroresRecursos.reset(); }, false},
    {"ambos conteos de estado nulos",
     [](auto& r) {
       // The two counts go together: both absent is valid, but removing only the error count is
       // not.
       nav(r).HTTPErroresRecursos.reset();
       nav(r).RecursosEstadoObservable.reset();
     },
     true},
    {"estado observable mayor que recursos", [](auto& r) { nav(r).RecursosEstadoObservable = 21; }, false},
    {"errores mayor que estado observable", [](auto& r) { nav(r).HTTPErroresRecursos = 19; }, false},
    {"ajax_recursos 0 con ajax_max 0",
     [](auto& r) {
       nav(r).AjaxRecursos = 0;
       nav(r).AjaxMaxMs = 0;
     },
     false},
    {"ajax_recursos 0 con ajax_max nulo",
     [](auto& r) {
       nav(r).AjaxRecursos = 0;
       nav(r).AjaxMaxMs.reset();
     },
     true},
};

// Rows share one verdict check. A rejected row must also give the fixed error text, which does not
// say which rule failed.
TEST(ValidarVistasV21, UnaReglaPorCaso) {
  const ReporteVistasV21 base = prueba::reporteValido();
  // The fixture reader reports a failed read without stopping, so these asserts end the test
  // before a row indexes an empty list.
  ASSERT_EQ(base.Peticiones.size(), 2u);
  ASSERT_EQ(base.Navegaciones.size(), 1u);
  for (const auto& c : kCasos) {
    SCOPED_TRACE(c.nombre);
    ReporteVistasV21 r = base;
    c.cambiar(r);
    const Resultado<> valido = validarVistasV21(r);
    if (c.valido) {
      EXPECT_TRUE(valido.ok());
    } else {
      // Stops the whole test if a bad report is accepted, so the error is never read from a
      // successful result; later rows then do not run.
      ASSERT_FALSE(valido.ok());
      EXPECT_EQ(valido.error().Texto, "informe pasivo QUELMAR 2.1 inválido o fuera de límites");
    }
  }
}

TEST(VentanaVistaV21, ExtremosIncluidosYReglaDeFechas) {
  const Tiempo desde = t("2025-03-04T10:00:00Z"), hasta = t("2025-03-04T10:10:00Z");
  struct C {
    const char* inicio;
    const char* fin;
    bool dentro;
  };
  // The window is closed at both ends and a zero-length interval passes, but 1 ns past the end
  // fails. 11:05+01:00 is 10:05 UTC, inside the window, yet rejected for its offset; +00:00 is
  // accepted.
  const C casos[] = {
      {"2025-03-04T10:00:00Z", "2025-03-04T10:10:00Z", true},
      {"2025-03-04T10:05:00Z", "2025-03-04T10:05:00Z", true},
      {"2025-03-04T09:59:59.999Z", "2025-03-04T10:05:00Z", false},
      {"2025-03-04T10:05:00Z", "2025-03-04T10:10:00.000000001Z", false},
      {"2025-03-04T10:06:00Z", "2025-03-04T10:05:00Z", false},
      {"2025-03-04T11:05:00+01:00", "2025-03-04T10:06:00Z", false},
      {"2025-03-04T10:05:00+00:00", "2025-03-04T10:06:00Z", true},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(std::string(c.inicio) + " " + c.fin);
    EXPECT_EQ(ventanaVistaV21(t(c.inicio), t(c.fin), desde, hasta), c.dentro);
  }
  // Unset times are rejected even though start, end and lower limit are all equal, so comparing
  // order alone would not be enough.
  EXPECT_FALSE(ventanaVistaV21(Tiempo{}, Tiempo{}, Tiempo{}, hasta));
}

}  // namespace
}  // namespace trovak
