/*
 * Compares a cable run with a wifi run and checks the medians, the deltas and the errors that
 * result. corridaWifi is a copy of corridaCable with a few edits, so each expected number can be
 * worked out by hand from those two builders. The tests change their own copies of the pair, then
 * look at whether compararVistasV21 returned a ComparacionVistasV21 or an Error. The last test
 * sends the same pair through the HTTP route as JSON, so reading the body is covered as well as
 * the arithmetic.
 */
#include "ingreso/comparacion_vistas.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "../apoyo/rutas_analisis.h"
#include "comun/json_escritor.h"
#include "reporte_prueba.h"

namespace trovak {
namespace {

using prueba::navegacion;
using prueba::peticion;

// Shared by the direct pairing cases and by the handler test, which expects the same text in its
// 400 answer.
constexpr const char* kEmparejado =
    "comparación requiere dos corridas distintas de la misma sesión, cable y wifi declarados";
constexpr const char* kSinMedidas = "no hay medidas comparables suficientes de vistas en las dos corridas";

// Without a ttfb argument the navigation has no TTFB, so it adds a sample to load and none to
// ttfb.
NavegacionV21 carga(const char* vista, const char* inicio, double load, std::optional<double> ttfb = {}) {
  NavegacionV21 n = navegacion(vista, inicio, load);
  n.TTFBMs = ttfb;
  return n;
}

// Corrida por cable: facturas con dos load y dos TTFB, ordenes con un solo load, inicio con
// dos load (nunca se compara), y dos AJAX identificados de ordenes.
ReporteVistasV21 corridaCable() {
  ReporteVistasV21 r = prueba::reporteVacio();
  // Must differ from the run code set in corridaWifi, since two reports with the same Corrida are
  // rejected as a pair.
  r.Corrida = "aaaaaaaaaaaaaaaaaaaaaaaa";
  // Medians of facturas: load (10 + 10.5) / 2 = 10.25 and TTFB (5 + 6) / 2 = 5.5. The single
  // ordenes load stays below the two samples each run needs.
  r.Navegaciones = {
      carga("facturas", "2025-03-04T10:01:00Z", 10, 5), carga("facturas", "2025-03-04T10:02:00Z", 10.5, 6),
      carga("ordenes", "2025-03-04T10:03:00Z", 900), carga("inicio", "2025-03-04T10:04:00Z", 100),
      carga("inicio", "2025-03-04T10:05:00Z", 100)};
  // The ordenes durations give a median of (100 + 200) / 2 = 150. ajax_otra has two samples in
  // both runs, yet the first test expects no row for it.
  r.Peticiones = {peticion("ordenes", "ordenes", "xmlhttprequest", "2025-03-04T10:06:00Z", 100.0),
                  peticion("ordenes", "ordenes", "xmlhttprequest", "2025-03-04T10:07:00Z", 200.0),
                  peticion("ajax_otra", "ordenes", "xmlhttprequest", "2025-03-04T10:08:00Z", 100.0),
                  peticion("ajax_otra", "ordenes", "xmlhttprequest", "2025-03-04T10:09:00Z", 100.0)};
  return r;
}

ReporteVistasV21 corridaWifi() {
  // Starting from the cable run keeps the session equal, which pairing requires. The edits below
  // go by position, so reordering the lists in corridaCable would change other samples.
  ReporteVistasV21 r = corridaCable();
  r.Corrida = "bbbbbbbbbbbbbbbbbbbbbbbb";
  r.EnlaceDeclarado = "wifi";
  r.Navegaciones[0].LoadMs = 12;
  r.Navegaciones[1].LoadMs = 13;  // mediana 12.5 contra 10.25
  r.Navegaciones[0].TTFBMs = 4;
  r.Navegaciones[1].TTFBMs = 4;  // mediana 4 contra 5.5: delta negativo
  r.Navegaciones.push_back(carga("ordenes", "2025-03-04T10:10:00Z", 950));  // ordenes: 2 en wifi, 1 en cable
  r.Peticiones[1].DuracionMs = 400;                                         // AJAX de ordenes: 250 contra 150
  return r;
}

TEST(CompararVistasV21, DiferenciasDeVistasYAjax) {
  auto resultado = compararVistasV21(corridaCable(), corridaWifi());
  ASSERT_TRUE(std::holds_alternative<ComparacionVistasV21>(resultado)) << std::get<Error>(resultado).Texto;
  const auto& c = std::get<ComparacionVistasV21>(resultado);
  EXPECT_EQ(c.Sesion, "0123456789abcdef01234567");
  // The rows are facturas load, facturas ttfb and the ordenes AJAX. The load of ordenes drops out
  // because cable has one sample, even though wifi has two.
  ASSERT_EQ(c.Vistas.size(), 3u);
  EXPECT_EQ(c.Vistas[0].Vista, "facturas");
  EXPECT_EQ(c.Vistas[0].Medida, "load");
  // Exact comparison of doubles works here because 10.25, 12.5 and 2.25 have exact binary forms.
  EXPECT_EQ(c.Vistas[0].CableMs, 10.25);
  EXPECT_EQ(c.Vistas[0].WifiMs, 12.5);
  EXPECT_EQ(c.Vistas[0].DeltaMs, 2.25);
  EXPECT_EQ(c.Vistas[1].Medida, "ttfb");
  // The delta is wifi minus cable, 4 - 5.5 = -1.5, so a faster wifi gives a negative number.
  EXPECT_EQ(c.Vistas[1].DeltaMs, -1.5);
  EXPECT_EQ(c.Vistas[2].Medida, "ajax_duracion");
  EXPECT_EQ(c.Vistas[2].Vista, "ordenes");
  EXPECT_EQ(c.Vistas[2].Paso, "ordenes");
  EXPECT_EQ(c.Vistas[2].DeltaMs, 100);
  EXPECT_EQ(c.Vistas[2].MuestrasCable, 2);
  EXPECT_EQ(c.Vistas[2].MuestrasWifi, 2);

  EscritorJSON e;
  escribirJSON(e, c);
  const auto j = nlohmann::json::parse(e.texto());
  // A load row belongs to a navigation, so the request keys are left out of its JSON instead of
  // being written as null.
  EXPECT_FALSE(j["vistas"][0].contains("paso"));
  EXPECT_FALSE(j["vistas"][0].contains("metodo"));
  EXPECT_EQ(j["vistas"][2]["metodo"], "GET");
  EXPECT_EQ(
      j["nota"],
      "Diferencias descriptivas (wifi menos cable), con al menos dos medidas por corrida del mismo hito o petición identificada. El enlace es declarado, las ventanas y mezcla de actividad difieren y no prueban causalidad; repetir en condiciones comparables.");
  // Checks the raw text because parsing would hide the order of the keys, which is part of what is
  // expected here.
  EXPECT_TRUE(e.texto().starts_with(
      R"({"sesion":"0123456789abcdef01234567","vistas":[{"vista":"facturas","medida":"load","cable_ms":10.25,)"
      R"("wifi_ms":12.5,"delta_ms":2.25,"muestras_cable":2,"muestras_wifi":2},)"))
      << e.texto();

  // El orden de los argumentos no cambia el resultado.
  auto invertido = compararVistasV21(corridaWifi(), corridaCable());
  ASSERT_TRUE(std::holds_alternative<ComparacionVistasV21>(invertido));
  EscritorJSON e2;
  escribirJSON(e2, std::get<ComparacionVistasV21>(invertido));
  EXPECT_EQ(e.texto(), e2.texto());
}

TEST(CompararVistasV21, EmparejamientoAntesDeValidar) {
  struct Caso {
    const char* nombre;
    // Receives the cable report first and the wifi report second, both rebuilt for each case.
    std::function<void(ReporteVistasV21&, ReporteVistasV21&)> cambiar;
    const char* error;
  };
  const Caso casos[] = {
      {"misma corrida", [](auto& a, auto& b) { b.Corrida = a.Corrida; }, kEmparejado},
      {"otra sesión", [](auto&, auto& b) { b.Sesion = "ffffffffffffffffffffffff"; }, kEmparejado},
      {"ambas por cable", [](auto&, auto& b) { b.EnlaceDeclarado = "cable"; }, kEmparejado},
      {"una declarada otro", [](auto& a, auto&) { a.EnlaceDeclarado = "otro"; }, kEmparejado},
      {"emparejado mal aunque inválido",
       [](auto& a, auto& b) {
         // Both defects are present at once, and the pairing message has to win over the one for
         // an invalid report.
         a.Esquema = "x";
         b.Corrida = a.Corrida;
       },
       kEmparejado},
      {"emparejadas pero una inválida", [](auto&, auto& b) { b.Esquema = "x"; },
       "informe pasivo QUELMAR 2.1 inválido o fuera de límites"},
      {"sin medidas con dos muestras",
       [](auto& a, auto& b) {
         // Leaves cable with one facturas navigation and one request, so no measure reaches two
         // samples on that side.
         a.Navegaciones.resize(1);
         a.Peticiones.resize(1);
         b.Peticiones.clear();
       },
       kSinMedidas},
      {"solo vistas que no se comparan",
       [](auto& a, auto& b) {
         // Removes both facturas and the ordenes navigation, leaving cable with the two inicio
         // loads.
         a.Navegaciones.erase(a.Navegaciones.begin(), a.Navegaciones.begin() + 3);
         b.Navegaciones.erase(b.Navegaciones.begin(), b.Navegaciones.begin() + 2);
         // Drops the ordenes navigation that corridaWifi appended; one ordenes load and the two
         // inicio loads remain.
         b.Navegaciones.pop_back();
         a.Peticiones.clear();
       },
       kSinMedidas},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    ReporteVistasV21 a = corridaCable(), b = corridaWifi();
    c.cambiar(a, b);
    auto resultado = compararVistasV21(a, b);
    ASSERT_TRUE(std::holds_alternative<Error>(resultado));
    EXPECT_EQ(std::get<Error>(resultado).Texto, c.error);
  }
}

TEST(CompararVistasV21, InformesDeIngresoSoloDanLoadYTTFB) {
  ReporteVistasV21 a = corridaCable(), b = corridaWifi();
  for (auto* r : {&a, &b}) {
    for (auto& p : r->Peticiones) {
      // The copy has to come before the reset, or the time would be lost. The navigations are
      // untouched, so load and ttfb can still be compared.
      p.PrimeraRespuestaMs = p.DuracionMs;
      p.DuracionMs.reset();
    }
  }
  auto resultado = compararVistasV21(a, b);
  ASSERT_TRUE(std::holds_alternative<ComparacionVistasV21>(resultado));
  for (const auto& d : std::get<ComparacionVistasV21>(resultado).Vistas) EXPECT_NE(d.Medida, "ajax_duracion");
}

TEST(CompararVistasV21, Manejador) {
  EscritorJSON cuerpo;
  cuerpo.abrirObjeto();
  cuerpo.clave("a");
  // The wifi report goes in as "a" and the cable one as "b", so the route is also tried with the
  // pair reversed.
  escribirJSON(cuerpo, corridaWifi());
  cuerpo.clave("b");
  escribirJSON(cuerpo, corridaCable());
  cuerpo.cerrarObjeto();
  Peticion p;
  p.Cabeceras.emplace_back("Content-Type", "application/json");
  p.Cuerpo = cuerpo.texto();
  Respuesta r = prueba::atenderAnalisis("/api/v21/comparar", p);
  EXPECT_EQ(r.Estado, 200) << r.Cuerpo;
  EXPECT_EQ(nlohmann::json::parse(r.Cuerpo)["vistas"].size(), 3u);

  // Null reports get past the reading of the body and fail at pairing, hence the pairing text and
  // not one about the JSON form.
  p.Cuerpo = R"({"a":null,"b":null})";
  r = prueba::atenderAnalisis("/api/v21/comparar", p);
  EXPECT_EQ(r.Estado, 400);
  EXPECT_EQ(nlohmann::json::parse(r.Cuerpo)["error"], kEmparejado);
}

}  // namespace
}  // namespace trovak
