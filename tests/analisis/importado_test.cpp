/*
 * Probes the acceptance limits of validarImportadoV2 and codigoValidoV2. For every row of the main
 * table, a fresh two-cycle report from informeBase is edited in place, validated and, when
 * rejection is expected, checked for one shared error text. Several rows sit just either side of a
 * limit, such as status 599 and 600 or 0.9 s and 1.1 s, so a shifted bound shows up. The edits
 * depend on the base times: the run spans 10:00:00 to 10:00:43, with cycles at 10:00:01-10:00:11
 * and 10:00:31-10:00:41.
 */
#include "analisis/importado.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "informe_prueba.h"

namespace trovak {
namespace {

using prueba::cicloBase;
using prueba::informeBase;
using prueba::kMs;
using prueba::kSeg;

struct Caso {
  const char* nombre;
  // Edits the report through the reference, so the loop validates the changed object; captureless
  // lambdas and the plain function sinFin both convert to this type.
  std::function<void(ReporteV2&)> cambiar;
  bool valido;
};

// Index 1 is the erp/nueva pair because cicloBase puts cloudflare first. The reference points into
// the vector, so it must not be kept after Muestras grows.
MuestraV2& erpNueva(ReporteV2& r, std::size_t ciclo = 0) { return r.Ciclos[ciclo].Muestras[1]; }

// Quita el fin de la corrida para probar las cotas que solo dependen del inicio.
void sinFin(ReporteV2& r) {
  // Without an end, a cycle can run past 10:00:43 and still be judged only against the start of
  // the run.
  r.FinUTC.reset();
  r.Estado = "en_curso";
}

TEST(ValidarImportadoV2, UnaReglaRotaPorCaso) {
  // Tolerance rows for a cycle move the start of the run, not the cycle: setting it to 10:00:01.9
  // leaves the first cycle 0.9 s early without disturbing its samples.
  const Caso casos[] = {
      {"base", [](ReporteV2&) {}, true},
      // Informe.
      {"esquema distinto", [](ReporteV2& r) { r.Esquema = "quelmar/1"; }, false},
      {"sin consentimiento", [](ReporteV2& r) { r.Consentimiento = false; }, false},
      {"sin exportado_utc", [](ReporteV2& r) { r.ExportadoUTC.reset(); }, false},
      {"sesión de 23", [](ReporteV2& r) { r.Sesion.pop_back(); }, false},
      {"corrida no hexadecimal", [](ReporteV2& r) { r.Corrida[3] = 'g'; }, false},
      {"códigos en mayúsculas", [](ReporteV2& r) { r.Sesion = "0123456789ABCDEF01234567"; }, true},
      {"inicio sin fijar", [](ReporteV2& r) { r.InicioUTC = Tiempo{}; }, false},
      {"sin ciclos", [](ReporteV2& r) { r.Ciclos.clear(); }, false},
      {"duración no permitida", [](ReporteV2& r) { r.Parametros.DuracionMin = 1; }, false},
      {"intervalo no permitido", [](ReporteV2& r) { r.Parametros.IntervaloS = 45; }, false},
      {"fin antes del inicio", [](ReporteV2& r) { r.FinUTC = r.InicioUTC.mas(-kSeg); }, false},
      {"fin a 3 h + 1 ns", [](ReporteV2& r) { r.FinUTC = r.InicioUTC.mas(3 * 3600 * kSeg + 1); }, false},
      {"fin a 3 h justas", [](ReporteV2& r) { r.FinUTC = r.InicioUTC.mas(3 * 3600 * kSeg); }, true},
      {"sin fin", sinFin, true},
      // Ciclos.
      {"número 0",
       [](ReporteV2& r) {
         r.Ciclos[0].Numero = 0;
         // The samples carry their own copy of the cycle number. Changing it too keeps them
         // matched to the cycle, so the rejection comes from the 0 and not from a mismatch.
         for (auto& m : r.Ciclos[0].Muestras) m.Ciclo = 0;
       },
       false},
      {"número repetido",
       [](ReporteV2& r) {
         r.Ciclos[1].Numero = 1;
         for (auto& m : r.Ciclos[1].Muestras) m.Ciclo = 1;
       },
       false},
      {"número 251",
       [](ReporteV2& r) {
         // 251 is one past the highest accepted number although the report has just two cycles, so
         // the number is limited separately from the count.
         r.Ciclos[1].Numero = 251;
         for (auto& m : r.Ciclos[1].Muestras) m.Ciclo = 251;
       },
       false},
      {"números con hueco hasta 250",
       [](ReporteV2& r) {
         // Cycle numbers 1 and 250 pass: they must increase, but need not be consecutive.
         r.Ciclos[1].Numero = 250;
         for (auto& m : r.Ciclos[1].Muestras) m.Ciclo = 250;
       },
       true},
      {"inicio de ciclo sin fijar", [](ReporteV2& r) { r.Ciclos[0].InicioUTC = Tiempo{}; }, false},
      {"fin de ciclo antes de su inicio",
       [](ReporteV2& r) { r.Ciclos[0].FinUTC = r.Ciclos[0].InicioUTC.mas(-1); }, false},
      {"ciclo 0,9 s antes de la corrida",
       [](ReporteV2& r) { r.InicioUTC = r.Ciclos[0].InicioUTC.mas(900 * kMs); }, true},
      {"ciclo 1,1 s antes de la corrida",
       [](ReporteV2& r) { r.InicioUTC = r.Ciclos[0].InicioUTC.mas(1100 * kMs); }, false},
      {"fin de ciclo a más de 3 h",
       [](ReporteV2& r) {
         // The end is removed first; otherwise this cycle would also finish after the run and the
         // 3 h limit would not be tested alone.
         sinFin(r);
         r.Ciclos[1].FinUTC = r.InicioUTC.mas(3 * 3600 * kSeg + 1);
       },
       false},
      {"ciclo que empieza antes que el anterior",
       [](ReporteV2& r) {
         // One nanosecond before the first cycle's start, at 10:00:00.999999999, is enough to
         // break the order.
         r.Ciclos[1].InicioUTC = r.Ciclos[0].InicioUTC.mas(-1);
         // Samples move with their cycle's start. Their ends stay at 10:00:31.5, still after their
         // new start and before the cycle's end at 10:00:41.
         for (auto& m : r.Ciclos[1].Muestras) m.InicioUTC = r.Ciclos[1].InicioUTC;
       },
       false},
      {"ciclos solapados con inicios en orden",
       [](ReporteV2& r) {
         // The second cycle now starts at 10:00:02 while the first lasts until 10:00:11. The
         // import accepts this overlap because it compares starts only.
         r.Ciclos[1].InicioUTC = r.Ciclos[0].InicioUTC.mas(kSeg);
         for (auto& m : r.Ciclos[1].Muestras) m.InicioUTC = r.Ciclos[1].InicioUTC;
       },
       true},
      {"seis muestras",
       [](ReporteV2& r) {
         // Copied by value, so the sixth sample keeps a matching cycle number and times inside the
         // cycle, and adding it to the same vector is harmless.
         auto extra = r.Ciclos[0].Muestras[0];
         extra.Modo = "nueva";
         extra.Destino = "erp";
         r.Ciclos[0].Muestras.push_back(extra);
       },
       false},
      {"ciclo que acaba tras la corrida", [](ReporteV2& r) { r.FinUTC = r.Ciclos[1].FinUTC.mas(-1); }, false},
      // Muestras.
      {"ciclo de la muestra distinto", [](ReporteV2& r) { erpNueva(r).Ciclo = 2; }, false},
      {"muestra sin inicio", [](ReporteV2& r) { erpNueva(r).InicioUTC = Tiempo{}; }, false},
      {"muestra que acaba antes de empezar",
       [](ReporteV2& r) { erpNueva(r).FinUTC = erpNueva(r).InicioUTC.mas(-1); }, false},
      {"muestra 0,9 s antes del ciclo",
       [](ReporteV2& r) { erpNueva(r).InicioUTC = r.Ciclos[0].InicioUTC.mas(-900 * kMs); }, true},
      {"muestra 1,1 s antes del ciclo",
       [](ReporteV2& r) { erpNueva(r).InicioUTC = r.Ciclos[0].InicioUTC.mas(-1100 * kMs); }, false},
      {"muestra que acaba 1,1 s tras el ciclo",
       [](ReporteV2& r) { erpNueva(r).FinUTC = r.Ciclos[0].FinUTC.mas(1100 * kMs); }, false},
      {"http_status 599", [](ReporteV2& r) { erpNueva(r).HTTPStatus = 599; }, true},
      {"http_status 600", [](ReporteV2& r) { erpNueva(r).HTTPStatus = 600; }, false},
      {"http_status negativo", [](ReporteV2& r) { erpNueva(r).HTTPStatus = -1; }, false},
      {"destino desconocido", [](ReporteV2& r) { erpNueva(r).Destino = "otro"; }, false},
      {"modo desconocido", [](ReporteV2& r) { erpNueva(r).Modo = "vieja"; }, false},
      {"google reutilizada", [](ReporteV2& r) { r.Ciclos[0].Muestras[4].Modo = "reutilizada"; }, false},
      {"erp/nueva repetida", [](ReporteV2& r) { r.Ciclos[0].Muestras[2].Modo = "nueva"; }, false},
      {"fase de 600000 ms", [](ReporteV2& r) { erpNueva(r).TotalMs = 600000; }, true},
      {"fase por encima de 600000 ms", [](ReporteV2& r) { erpNueva(r).TTFBMs = 600000.001; }, false},
      {"fase negativa", [](ReporteV2& r) { erpNueva(r).DNSMs = -0.5; }, false},
      {"fase NaN", [](ReporteV2& r) { erpNueva(r).DescargaMs = std::nan(""); }, false},
      {"fase infinita", [](ReporteV2& r) { erpNueva(r).EsperaMs = std::numeric_limits<double>::infinity(); },
       false},
      {"fase_error cancelado",
       [](ReporteV2& r) {
         erpNueva(r).FaseError = "cancelado";
         erpNueva(r).TipoError = "cancelado";
       },
       true},
      {"fase_error cancelada", [](ReporteV2& r) { erpNueva(r).FaseError = "cancelada"; }, false},
      {"fase_error destino_no_permitido",
       [](ReporteV2& r) { erpNueva(r).FaseError = "destino_no_permitido"; }, true},
      {"tipo_error desconocido", [](ReporteV2& r) { erpNueva(r).TipoError = "dns"; }, false},
      {"tipo_error certificado", [](ReporteV2& r) { erpNueva(r).TipoError = "certificado"; }, true},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    // Rebuilt on every pass so that one row's edit can't leak into the next.
    ReporteV2 r = informeBase();
    c.cambiar(r);
    const Resultado<> valido = validarImportadoV2(r);
    if (c.valido) {
      EXPECT_TRUE(valido.ok());
    } else {
      // Must stop here on failure, since the next line reads the error of a result that would hold
      // none.
      ASSERT_FALSE(valido.ok());
      EXPECT_EQ(valido.error().Texto, "archivo QUELMAR 2 no válido o fuera de límites");
    }
  }
}

TEST(ValidarImportadoV2, LimiteDeCiclos) {
  ReporteV2 r = informeBase(1);
  // The one-cycle base ends at 10:00:13, so keeping that end would reject the later cycles for
  // finishing after the run.
  r.FinUTC.reset();
  r.Estado = "en_curso";
  // 250 ciclos cada 30 s caben en 3 h; el 251 supera la cuenta (y su número).
  for (int i = 2; i <= 250; ++i) r.Ciclos.push_back(cicloBase(i));
  EXPECT_TRUE(validarImportadoV2(r).ok());
  // Cycle 251 would end 7511 s after the start (250 × 30 + 1 + 10), well under the 10800 s of 3 h,
  // so time is not what rejects it.
  r.Ciclos.push_back(cicloBase(251));
  EXPECT_FALSE(validarImportadoV2(r).ok());
}

TEST(CodigoValidoV2, HexadecimalEnCualquierCaja) {
  // A code has exactly 24 characters: this one has 16 + 6 + 2. The next two have 23 and 25, and
  // the last has 24 but ends in a space.
  EXPECT_TRUE(codigoValidoV2("0123456789abcdefABCDEF01"));
  EXPECT_FALSE(codigoValidoV2("0123456789abcdefABCDEF0"));
  EXPECT_FALSE(codigoValidoV2("0123456789abcdefABCDEF012"));
  EXPECT_FALSE(codigoValidoV2("0123456789abcdefABCDEF0 "));
}

}  // namespace
}  // namespace trovak
