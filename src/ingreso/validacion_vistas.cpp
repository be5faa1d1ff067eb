/*
 * Decides whether a views report can be used, as one yes or no that becomes either success or a
 * single fixed error. The report's own fields, window and list sizes are checked first, and its
 * requests and navigations only afterwards, so elements are compared with a window already known
 * to be ordered. Checking stops at the first broken rule and changes nothing in the report.
 */
#include "ingreso/validacion_vistas.h"

#include <algorithm>
#include <cmath>

#include "analisis/reglas_correlacion.h"

namespace trovak {

namespace {

constexpr std::int64_t kMaxVentanaNs = 1'800LL * 1'000'000'000;  // 30 minutos
constexpr std::int64_t kMaxContador = 10'000'000;
constexpr double kMaxDuracionMs = 7'200'000;
constexpr std::int64_t kMaxRecursos = 3'000;
// Up to this value a double represents every integer exactly, so a JSON reader that stores numbers
// as doubles loses nothing.
constexpr std::int64_t kMaxBytes = 9'007'199'254'740'991;  // 2^53 − 1
constexpr std::array<std::string_view, 7> kTiposRecurso = {"script", "css",   "imagen", "fuente",
                                                           "ajax",   "media", "otro"};
constexpr std::array<std::string_view, 3> kTiposServerTiming = {"total", "server", "app"};

// Tope de una duración medida dentro de un elemento: su duración en ms + 2, como mucho 2 h.
double tope(const Tiempo& inicio, const Tiempo& fin) {
  // An element that lasts 1.5 s allows durations up to 1500 + 2 = 1502 ms.
  const double spanMs = static_cast<double>(diferenciaNanos(fin, inicio)) / 1e6;
  return std::min(spanMs + 2, kMaxDuracionMs);
}

// Nulo, o finito, no negativo y a lo sumo `maximo`.
bool duracionValida(const std::optional<double>& v, double maximo) {
  return !v || (std::isfinite(*v) && *v >= 0 && *v <= maximo);
}

bool enRango(std::int64_t v, std::int64_t minimo, std::int64_t maximo) { return v >= minimo && v <= maximo; }

// Los dos hitos, si están ambos, guardan el orden con 2 ms de holgura.
bool ordenados(const std::optional<double>& antes, const std::optional<double>& despues) {
  // With 118.5 as the later mark, an earlier mark of 120 passes (limit 120.5) and 121 fails. A
  // missing mark passes.
  return !antes || !despues || *antes <= *despues + 2;
}

bool peticionValida(const PeticionVistaV21& p, const ReporteVistasV21& r) {
  if (!contiene(pasosV21, p.Paso) && !contiene(vistasTrabajoV21, p.Paso)) return false;
  if (!contiene(vistasV21, p.Vista)) return false;
  // A work step must carry its own name as view: step "facturas" needs view "facturas". Steps from
  // pasosV21 accept any known view.
  if (contiene(vistasTrabajoV21, p.Paso) && p.Vista != p.Paso) return false;
  if (!contiene(metodoVistasV21, p.Metodo)) return false;
  if (p.Tipo != "main_frame" && p.Tipo != "xmlhttprequest") return false;
  // Must come before tope: it ensures the end is not before the start, so the cap is never below 2
  // ms.
  if (!ventanaVistaV21(p.InicioUTC, p.FinUTC, r.InicioUTC, r.FinUTC)) return false;
  if (p.HTTPStatus && !enRango(*p.HTTPStatus, 100, 599)) return false;
  const double cap = tope(p.InicioUTC, p.FinUTC);
  if (!duracionValida(p.PrimeraRespuestaMs, cap) || !duracionValida(p.DuracionMs, cap)) return false;
  return ordenados(p.PrimeraRespuestaMs, p.DuracionMs);
}

bool navegacionValida(const NavegacionV21& n, const ReporteVistasV21& r) {
  if (!contiene(vistasV21, n.Vista)) return false;
  if (!ventanaVistaV21(n.InicioUTC, n.FinUTC, r.InicioUTC, r.FinUTC)) return false;
  // Recursos is checked first because it then bounds the AJAX count: 41 AJAX entries among 40
  // resources are rejected.
  if (!enRango(n.Recursos, 0, kMaxRecursos) || !enRango(n.AjaxRecursos, 0, n.Recursos)) return false;
  if (!enRango(n.BytesTransferidos, 0, kMaxBytes) || !enRango(n.BytesCodificados, 0, kMaxBytes)) return false;
  const double cap = tope(n.InicioUTC, n.FinUTC);
  for (const auto* v : {&n.DNSMs, &n.TCPMs, &n.TLSMs, &n.TTFBMs, &n.DOMMs, &n.LoadMs, &n.QuietudMs,
                        &n.RecursoMasLentoMs, &n.AjaxMaxMs}) {
    if (!duracionValida(*v, cap)) return false;
  }
  // El tiempo declarado por el servidor no está acotado por la duración de la navegación.
  if (!duracionValida(n.ServerTimingMs, kMaxDuracionMs)) return false;
  // The first-byte and load marks are also compared directly, since a null DOM mark would
  // otherwise leave those two unchecked.
  if (!ordenados(n.TTFBMs, n.DOMMs) || !ordenados(n.TTFBMs, n.LoadMs) || !ordenados(n.DOMMs, n.LoadMs)) {
    return false;
  }
  if (n.RecursoMasLentoTipo.has_value() != n.RecursoMasLentoMs.has_value()) return false;
  if (n.ServerTimingTipo.has_value() != n.ServerTimingMs.has_value()) return false;
  if (n.RecursoMasLentoTipo && (n.Recursos <= 0 || !contiene(kTiposRecurso, *n.RecursoMasLentoTipo))) {
    return false;
  }
  if (n.ServerTimingTipo && !contiene(kTiposServerTiming, *n.ServerTimingTipo)) return false;
  if (n.RecursosEstadoObservable.has_value() != n.HTTPErroresRecursos.has_value()) return false;
  // The previous check makes both values present or both absent, so the second dereference is
  // valid. The counts nest: with 50 resources and 30 observable ones, 31 errors are rejected.
  if (n.RecursosEstadoObservable && (!enRango(*n.RecursosEstadoObservable, 0, n.Recursos) ||
                                     !enRango(*n.HTTPErroresRecursos, 0, *n.RecursosEstadoObservable))) {
    return false;
  }
  // Without AJAX resources there can be no longest one; AJAX resources with no maximum are
  // accepted.
  return n.AjaxRecursos != 0 || !n.AjaxMaxMs;
}

bool reporteValido(const ReporteVistasV21& r) {
  if (r.Esquema != kEsquemaVistas || !r.ConsentimientoExportacion) return false;
  if (!codigoValidoCorrelacionV2(r.Sesion) || !codigoValidoCorrelacionV2(r.Corrida) ||
      r.Sesion == r.Corrida) {
    return false;
  }
  if (r.Estado != "detenido" && r.Estado != "vencido") return false;
  if (r.EnlaceDeclarado != "cable" && r.EnlaceDeclarado != "wifi" && r.EnlaceDeclarado != "otro" &&
      r.EnlaceDeclarado != "desconocido") {
    return false;
  }
  if (!fechaCorrelacionV2(r.InicioUTC) || !fechaCorrelacionV2(r.FinUTC) ||
      !fechaCorrelacionV2(r.ExportadoUTC)) {
    return false;
  }
  // Order is checked before length because a reversed window has a negative difference, which
  // would pass the maximum below.
  if (r.FinUTC < r.InicioUTC || r.ExportadoUTC < r.FinUTC) return false;
  if (diferenciaNanos(r.FinUTC, r.InicioUTC) > kMaxVentanaNs) return false;
  // The element limit covers both lists together: 3,950 requests and 60 navigations make 4,010 and
  // fail, though each list fits alone.
  if (r.Peticiones.size() + r.Navegaciones.size() > kMaxElementos ||
      r.Navegaciones.size() > kMaxNavegaciones) {
    return false;
  }
  if (!enRango(r.PedidosOmitidos, 0, kMaxContador) || !enRango(r.NavegacionesOmitidas, 0, kMaxContador) ||
      !enRango(r.PedidosIncompletos, 0, kMaxContador)) {
    return false;
  }
  for (const auto& p : r.Peticiones) {
    if (!peticionValida(p, r)) return false;
  }
  for (const auto& n : r.Navegaciones) {
    if (!navegacionValida(n, r)) return false;
  }
  return true;
}

}  // namespace

// These comparisons suffice: a start not after the end, and an end not after hasta, also keep the
// start within hasta.
bool ventanaVistaV21(const Tiempo& inicio, const Tiempo& fin, const Tiempo& desde, const Tiempo& hasta) {
  return fechaCorrelacionV2(inicio) && fechaCorrelacionV2(fin) && !(fin < inicio) && !(inicio < desde) &&
         !(hasta < fin);
}

Resultado<> validarVistasV21(const ReporteVistasV21& reporte) {
  if (reporteValido(reporte)) return {};
  return Error{std::string(kErrInformeVistas)};
}

}  // namespace trovak
