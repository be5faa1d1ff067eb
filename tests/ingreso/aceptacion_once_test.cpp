// Aceptación del informe del navegador privado: una regla rota por caso sobre un informe
// de ingreso válido, con la sesión, el enlace, la corrida previa y los instantes de la corrida.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "informe_once_prueba.h"
#include "ingreso/aceptacion_once.h"

namespace trovak {
namespace {

using prueba::informeIngreso;
using prueba::kSesion;
using prueba::t;

constexpr std::int64_t kSegundo = 1'000'000'000;

// Lo que la corrida esperaba; los textos viven aquí y EsperadoIngreso los mira.
struct Corrida {
  std::string sesion = kSesion;
  std::string enlace = "cable";
  std::string previa;
  Tiempo inicio = t("2025-03-04T10:00:00Z");
  Tiempo fin = t("2025-03-04T10:05:00Z");
  // Call this after a case has altered the run, and keep the Corrida alive while the result is in
  // use, because the result looks at the strings held here.
  EsperadoIngreso esperado() const { return {sesion, enlace, previa, inicio, fin}; }
};

// Every case starts from a fresh matching pair of report and run, changes one thing, writes the
// report as text and reads it back. The valid pair comes first in the table, so a later rejection
// can be put down to that one change.
TEST(LeerReporteOnce, UnaReglaRotaPorCaso) {
  struct Caso {
    const char* nombre;
    // Runs before the report is written and receives both sides, because a mismatch can come from
    // either: "otro enlace" leaves the report on "cable" and makes the run expect "wifi".
    std::function<void(ReporteVistasV21&, Corrida&)> cambiar;
    // Runs on the finished text, for faults that no report object can express, such as trailing
    // bytes, two documents or excess size.
    std::function<std::string(std::string)> texto;  // cambio del texto ya escrito (opcional)
    bool acepta;
  };
  const auto nada = [](ReporteVistasV21&, Corrida&) {};
  // Moves every end time together so that only the window length changes. If the export time or
  // the run's end stayed behind, the tolerance checks on those could reject the report first and
  // hide the length limit. The limit falls between 600,002 ms, accepted, and 600,003 ms, rejected.
  const auto fijarVentana = [](ReporteVistasV21& r, Corrida& c, std::int64_t ns) {
    // Has to come first, as the lines below copy this new end.
    r.FinUTC = r.InicioUTC.mas(ns);
    r.ExportadoUTC = r.FinUTC;
    for (auto& p : r.Peticiones) p.FinUTC = r.FinUTC;
    for (auto& n : r.Navegaciones) n.FinUTC = r.FinUTC;
    c.fin = r.FinUTC;
  };
  // Limits are tested from both sides. The report may start 1.9 s before the run, but not 2.1 s;
  // the export may likewise trail the end by 1.9 s, but not 2.1 s. The size limit is inclusive:
  // spaces pad the text to exactly kMaxSalidaIngreso, and one more is refused. Since surrounding
  // blanks are accepted by the second case, only the size can cause that refusal.
  const Caso casos[] = {
      {"válido", nada, nullptr, true},
      {"válido con espacio y fin de línea alrededor", nada, [](std::string s) { return " \n" + s + "\r\n"; },
       true},
      {"otra sesión", [](auto& r, auto&) { r.Sesion = "fedcba9876543210fedcba98"; }, nullptr, false},
      {"otro enlace", [](auto&, auto& c) { c.enlace = "wifi"; }, nullptr, false},
      {"la misma corrida que antes del inicio", [](auto&, auto& c) { c.previa = prueba::kCorrida; }, nullptr,
       false},
      {"otra corrida antes del inicio", [](auto&, auto& c) { c.previa = "fedcba9876543210fedcba98"; },
       nullptr, true},
      {"inicio 1,9 s antes del arranque", [](auto& r, auto& c) { c.inicio = r.InicioUTC.mas(1'900'000'000); },
       nullptr, true},
      {"inicio 2,1 s antes del arranque", [](auto& r, auto& c) { c.inicio = r.InicioUTC.mas(2'100'000'000); },
       nullptr, false},
      {"fin 2,1 s después de terminar el navegador",
       [](auto& r, auto& c) { c.fin = r.FinUTC.mas(-2'100'000'000); }, nullptr, false},
      {"exportado 1,9 s después de terminar el navegador",
       [](auto& r, auto&) { r.ExportadoUTC = r.FinUTC.mas(1'900'000'000); }, nullptr, true},
      {"exportado 2,1 s después de terminar el navegador",
       [](auto& r, auto&) { r.ExportadoUTC = r.FinUTC.mas(2'100'000'000); }, nullptr, false},
      {"ventana de 600,002 s", [&](auto& r, auto& c) { fijarVentana(r, c, 600'002'000'000); }, nullptr, true},
      {"ventana de 600,003 s", [&](auto& r, auto& c) { fijarVentana(r, c, 600'003'000'000); }, nullptr,
       false},
      {"duración 0 presente", [](auto& r, auto&) { r.Peticiones[1].DuracionMs = 0; }, nullptr, false},
      {"sin primera respuesta", [](auto& r, auto&) { r.Peticiones[1].PrimeraRespuestaMs.reset(); }, nullptr,
       false},
      {"petición de la vista pacientes",
       [](auto& r, auto&) { r.Peticiones[1].Paso = r.Peticiones[1].Vista = "pacientes"; }, nullptr, false},
      {"navegación de historias_filtros",
       [](auto& r, auto&) { r.Navegaciones[0].Vista = "historias_filtros"; }, nullptr, false},
      {"sin login_post", [](auto& r, auto&) { r.Peticiones.erase(r.Peticiones.begin()); }, nullptr, true},
      {"dos login_post", [](auto& r, auto&) { r.Peticiones.push_back(r.Peticiones[0]); }, nullptr, false},
      {"login_post con GET", [](auto& r, auto&) { r.Peticiones[0].Metodo = "GET"; }, nullptr, false},
      {"login_post por AJAX", [](auto& r, auto&) { r.Peticiones[0].Tipo = "xmlhttprequest"; }, nullptr,
       false},
      {"login_post en otra vista", [](auto& r, auto&) { r.Peticiones[0].Vista = "inicio"; }, nullptr, false},
      {"sin consentimiento (validación de vistas)",
       [](auto& r, auto&) { r.ConsentimientoExportacion = false; }, nullptr, false},
      {"dos documentos", nada, [](std::string s) { return s + s; }, false},
      {"bytes tras el documento", nada, [](std::string s) { return s + "x"; }, false},
      {"clave desconocida", nada, [](std::string s) { return "{\"otra\":1," + s.substr(1); }, false},
      {"envuelto en otro objeto", nada, [](std::string s) { return "{\"reporte\":" + s + "}"; }, false},
      {"vacío", nada, [](std::string) { return std::string(); }, false},
      {"solo blancos", nada, [](std::string) { return std::string(" \n"); }, false},
      {"exactamente 8 MiB", nada,
       [](std::string s) { return s + std::string(kMaxSalidaIngreso - s.size(), ' '); }, true},
      {"8 MiB y un byte", nada,
       [](std::string s) { return s + std::string(kMaxSalidaIngreso + 1 - s.size(), ' '); }, false},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    Corrida corrida;
    // Built from the run's times before the case alters anything, so both sides agree at the
    // start.
    ReporteVistasV21 r = informeIngreso(kSesion, "cable", corrida.inicio, corrida.fin);
    c.cambiar(r, corrida);
    std::string texto = prueba::textoInforme(r);
    // Cases that pass nullptr hold an empty std::function, which tests as false and leaves the
    // text alone.
    if (c.texto) texto = c.texto(texto);
    const auto leido = leerReporteOnce(texto, corrida.esperado());
    if (c.acepta) {
      ASSERT_TRUE(std::holds_alternative<ReporteVistasV21>(leido));
      // The comparison is with the altered report, so an accepted change, such as the missing
      // login_post, must also survive writing and reading unchanged.
      EXPECT_EQ(std::get<ReporteVistasV21>(leido), r);
    } else {
      ASSERT_TRUE(std::holds_alternative<Error>(leido));
      // All rejections share one text, so the message cannot tell which rule fired; the traced
      // case name is the only clue.
      EXPECT_EQ(std::get<Error>(leido).Texto, "el navegador no devolvió un informe válido y consentido");
    }
  }
}

TEST(CopiaReporteOnce, NoComparteNadaConElOriginal) {
  // No report in gives no report out, not an empty one.
  EXPECT_FALSE(copiaReporteOnce(std::nullopt).has_value());
  const std::optional<ReporteVistasV21> original =
      informeIngreso(kSesion, "cable", t("2025-03-04T10:00:00Z"), t("2025-03-04T10:05:00Z"));
  auto copia = copiaReporteOnce(original);
  ASSERT_TRUE(copia.has_value());
  EXPECT_EQ(*copia, *original);
  // Changes one value inside an element and then a whole list, to show that neither level of the
  // copy reaches back into the original.
  copia->Peticiones[0].PrimeraRespuestaMs = 5;
  copia->Navegaciones.clear();
  EXPECT_EQ(original->Peticiones[0].PrimeraRespuestaMs, 1);
  EXPECT_EQ(original->Navegaciones.size(), 1u);
  // Equal contents could still sit in a shared buffer; different data pointers show that the copy
  // owns its own.
  EXPECT_NE(copia->Peticiones.data(), original->Peticiones.data());
}

}  // namespace
}  // namespace trovak
