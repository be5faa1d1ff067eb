/*
 * Reduces an aggregated CSV of minute, class and count to the rows whose minute overlaps the
 * window of a view report. The report is validated first; then the callback given to
 * recorrerAgregado checks and filters row by row, and the kept rows are sorted and tagged with the
 * report's session and run. The checks come before the window filter, so a bad row outside the
 * window is refused too.
 */
#include "correlacion/correlacion_fpm.h"

#include <algorithm>
#include <array>
#include <set>
#include <utility>

#include "correlacion/celdas_agregado.h"
#include "correlacion/correlacion_vistas.h"
#include "ingreso/lector_json.h"
#include "ingreso/validacion_vistas.h"

namespace trovak {

namespace {

constexpr std::array<std::string_view, 6> kClasesFPM = {"session_start", "worker_busy",       "max_children",
                                                        "slowlog",       "terminate_timeout", "otro"};
constexpr std::array<std::string_view, 3> kCabeceraFPM = {"utc_minuto", "clase", "conteo"};
constexpr std::int64_t kNanosMinuto = 60LL * 1'000'000'000;
constexpr std::string_view kNotaFPM =
    "Contexto global PHP-FPM por minutos UTC que intersectan la ventana del reporte; aproximado, sin estimación de desfase reloj/NTP en la extensión. No se atribuyen eventos a una petición, ruta, cliente ni sesión. Slowlog es un conteo de eventos informado, no la duración de una petición terminada. Una fila ausente no significa cero; sólo se muestran conteos aportados.";

}  // namespace

Resultado<CorrelacionFPMV21> correlacionarFPMV21(std::string_view csv, const ReporteVistasV21& reporte) {
  if (auto v = validarVistasV21(reporte); !v) return v.error();
  CorrelacionFPMV21 c;
  std::set<std::pair<Tiempo, std::string>> vistas;  // claveFPM: minuto y clase
  const bool valido =
      recorrerAgregado(csv, kCabeceraFPM, [&](const Tiempo& minuto, std::vector<std::string>& celdas) {
        if (!contiene(kClasesFPM, celdas[1])) return false;
        const auto conteo = conteoCanonico(celdas[2]);
        // A repeated minute and class is refused even when both counts agree.
        if (!conteo || !vistas.emplace(minuto, celdas[1]).second) return false;
        // Se muestra si el minuto [m, m + 60 s) se solapa con la ventana del informe (límites estrictos).
        if (minuto < reporte.FinUTC && reporte.InicioUTC < minuto.mas(kNanosMinuto)) {
          // For a window from 10:00:30 to 10:02:00, minutes 10:00 and 10:01 are kept and 10:02 is
          // not, since it starts exactly at the end.
          c.Minutos.push_back(MinutoFPMV21{minuto, celdas[1], *conteo});
        }
        return true;
      });
  if (!valido) return Error{std::string(kErrFPM)};
  // Pairs of minute and class are unique here, so no ties are left for this unstable sort.
  std::sort(c.Minutos.begin(), c.Minutos.end(), [](const MinutoFPMV21& a, const MinutoFPMV21& b) {
    if (a.UTCMinuto != b.UTCMinuto) return a.UTCMinuto < b.UTCMinuto;
    return a.Clase < b.Clase;
  });
  c.Sesion = reporte.Sesion;
  c.Corrida = reporte.Corrida;
  c.Nota = kNotaFPM;
  return c;
}

}  // namespace trovak
