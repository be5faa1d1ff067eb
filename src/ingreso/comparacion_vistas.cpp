/*
 * Checks that two view reports are different runs of one session, one declared as cable and the
 * other as wifi, and analyses each. The two analyses are then put in their cable and wifi roles,
 * whatever order they arrived in, and matched first by view and then by identified request. A
 * measure becomes a row of medians and their difference when both runs have enough samples, so the
 * rows follow the order of the cable analysis.
 */
#include "ingreso/comparacion_vistas.h"

#include "comun/estadisticas.h"
#include "ingreso/analisis_vistas.h"
#include "ingreso/lector_json.h"

namespace trovak {

namespace {

constexpr std::string_view kErrEmparejado =
    "comparación requiere dos corridas distintas de la misma sesión, cable y wifi declarados";
constexpr std::string_view kErrSinMedidas =
    "no hay medidas comparables suficientes de vistas en las dos corridas";
constexpr std::string_view kNotaComparacion =
    "Diferencias descriptivas (wifi menos cable), con al menos dos medidas por corrida del mismo hito o petición identificada. El enlace es declarado, las ventanas y mezcla de actividad difieren y no prueban causalidad; repetir en condiciones comparables.";

// Cada corrida necesita al menos dos medidas para entrar en la comparación.
bool comparables(const std::optional<Estadisticas>& cable, const std::optional<Estadisticas>& wifi) {
  // The presence tests come first, so the arrows are not applied to an empty optional.
  return cable && wifi && cable->Muestras >= 2 && wifi->Muestras >= 2;
}

DiferenciaVistaV21 diferencia(const std::string& vista, std::string_view medida, const Estadisticas& cable,
                              const Estadisticas& wifi) {
  DiferenciaVistaV21 d;
  d.Vista = vista;
  d.Medida = medida;
  d.CableMs = cable.MedianaMs;
  d.WifiMs = wifi.MedianaMs;
  // A positive value means wifi was slower: medians of 120 for cable and 150.5 for wifi give 30.5.
  d.DeltaMs = r2(wifi.MedianaMs - cable.MedianaMs);
  d.MuestrasCable = cable.Muestras;
  d.MuestrasWifi = wifi.Muestras;
  return d;
}

}  // namespace

Resultado<ComparacionVistasV21> compararVistasV21(const ReporteVistasV21& a, const ReporteVistasV21& b) {
  const bool cableWifi = (a.EnlaceDeclarado == "cable" && b.EnlaceDeclarado == "wifi") ||
                         (a.EnlaceDeclarado == "wifi" && b.EnlaceDeclarado == "cable");
  if (a.Sesion != b.Sesion || a.Corrida == b.Corrida || !cableWifi) {
    return Error{std::string(kErrEmparejado)};
  }
  auto ra = analizarVistasV21(a);
  // Errors are passed on unchanged, and a failure in the first report returns before the second is
  // analysed.
  if (auto* e = std::get_if<Error>(&ra)) return *e;
  auto rb = analizarVistasV21(b);
  if (auto* e = std::get_if<Error>(&rb)) return *e;
  const auto& aa = std::get<AnalisisVistasV21>(ra);
  const auto& ab = std::get<AnalisisVistasV21>(rb);
  const AnalisisVistasV21& cable = aa.EnlaceDeclarado == "cable" ? aa : ab;
  const AnalisisVistasV21& wifi = aa.EnlaceDeclarado == "cable" ? ab : aa;

  ComparacionVistasV21 c;
  for (const auto& vc : cable.Vistas) {
    if (!contiene(vistasTrabajoV21, vc.Vista)) continue;
    const ResumenVistaV21* vw = nullptr;
    for (const auto& v : wifi.Vistas) {
      if (v.Vista == vc.Vista) vw = &v;
    }
    if (!vw) continue;
    if (comparables(vc.Load, vw->Load)) c.Vistas.push_back(diferencia(vc.Vista, "load", *vc.Load, *vw->Load));
    if (comparables(vc.TTFB, vw->TTFB)) c.Vistas.push_back(diferencia(vc.Vista, "ttfb", *vc.TTFB, *vw->TTFB));
  }
  for (const auto& pc : cable.Pasos) {
    // Here it is the request's Paso, not its Vista, that must be in the work list.
    if (!contiene(vistasTrabajoV21, pc.Paso) || pc.Tipo != "xmlhttprequest") continue;
    for (const auto& pw : wifi.Pasos) {
      // The loop goes on after a match, so each wifi entry that agrees in all four fields can add
      // its own row.
      if (pw.Paso != pc.Paso || pw.Vista != pc.Vista || pw.Metodo != pc.Metodo || pw.Tipo != pc.Tipo)
        continue;
      if (comparables(pc.Duracion, pw.Duracion)) {
        DiferenciaVistaV21 d = diferencia(pc.Vista, "ajax_duracion", *pc.Duracion, *pw.Duracion);
        d.Paso = pc.Paso;
        d.Metodo = pc.Metodo;
        c.Vistas.push_back(std::move(d));
      }
    }
  }
  // Runs that pair correctly but share no comparable measure end here, which keeps Vistas from
  // being returned empty.
  if (c.Vistas.empty()) return Error{std::string(kErrSinMedidas)};
  c.Sesion = a.Sesion;
  c.Nota = kNotaComparacion;
  return c;
}

}  // namespace trovak
