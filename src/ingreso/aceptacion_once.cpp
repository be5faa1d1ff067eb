#include "ingreso/aceptacion_once.h"

#include "ingreso/lector_json.h"
#include "ingreso/validacion_vistas.h"

namespace trovak {

namespace {

constexpr std::int64_t kMaxVentanaOnceNs = 600'002'000'000;  // diez minutos y 2 ms
constexpr std::int64_t kHolguraNs = 2'000'000'000;           // 2 s entre relojes

}  // namespace

bool metricasValidasOnce(const ReporteVistasV21& r) {
  if (diferenciaNanos(r.FinUTC, r.InicioUTC) > kMaxVentanaOnceNs) return false;
  int envios = 0;
  for (const PeticionVistaV21& p : r.Peticiones) {
    if (!contiene(vistasOnce, p.Vista) || !p.PrimeraRespuestaMs || p.DuracionMs) return false;
    if (p.Paso != "login_post") continue;
    if (++envios > 1 || p.Metodo != "POST" || p.Tipo != "main_frame" || p.Vista != "ingreso") return false;
  }
  for (const NavegacionV21& n : r.Navegaciones) {
    if (!contiene(vistasOnce, n.Vista)) return false;
  }
  return true;
}

Resultado<ReporteVistasV21> leerReporteOnce(std::string_view datos, const EsperadoIngreso& e) {
  const Error rechazo{std::string(kErrInformeIngreso)};
  if (datos.empty() || datos.size() > kMaxSalidaIngreso) return rechazo;
  // Forma estricta, documento único y decodificación con claves desconocidas rechazadas.
  ReporteVistasV21 r;
  if (!leerDocumentoJSONEstricto(datos, r).ok()) return rechazo;
  if (!validarVistasV21(r) || !metricasValidasOnce(r)) return rechazo;
  if (r.Sesion != e.Sesion || r.EnlaceDeclarado != e.Enlace || r.Corrida == e.CorridaPrevia) return rechazo;
  if (r.InicioUTC < e.Inicio.mas(-kHolguraNs)) return rechazo;
  const Tiempo tope = e.Fin.mas(kHolguraNs);
  if (r.FinUTC > tope || r.ExportadoUTC > tope) return rechazo;
  return r;
}

std::optional<ReporteVistasV21> copiaReporteOnce(const std::optional<ReporteVistasV21>& reporte) {
  if (!reporte) return std::nullopt;
  // Los registros solo tienen valores (textos, opcionales y listas propias): copiarlos no
  // comparte memoria con el original.
  return ReporteVistasV21(*reporte);
}

}  // namespace trovak
