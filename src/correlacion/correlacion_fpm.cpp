#include "correlacion/correlacion_fpm.h"

#include <algorithm>
#include <array>
#include <set>
#include <utility>

#include "comun/csv.h"
#include "correlacion/celdas_agregado.h"
#include "correlacion/correlacion_vistas.h"
#include "ingreso/lector_json.h"
#include "ingreso/validacion_vistas.h"

namespace trovak {

namespace {

constexpr std::array<std::string_view, 6> kClasesFPM = {"session_start", "worker_busy",       "max_children",
                                                        "slowlog",       "terminate_timeout", "otro"};
constexpr std::int64_t kNanosMinuto = 60LL * 1'000'000'000;
constexpr std::string_view kNotaFPM =
    "Contexto global PHP-FPM por minutos UTC que intersectan la ventana del reporte; aproximado, sin estimación de desfase reloj/NTP en la extensión. No se atribuyen eventos a una petición, ruta, cliente ni sesión. Slowlog es un conteo de eventos informado, no la duración de una petición terminada. Una fila ausente no significa cero; sólo se muestran conteos aportados.";

}  // namespace

Resultado<CorrelacionFPMV21> correlacionarFPMV21(std::string_view csv, const ReporteVistasV21& reporte) {
  if (auto error = validarVistasV21(reporte)) return *error;
  const Error error{std::string(kErrorFPM)};
  if (csv.empty() || csv.size() > kMaxBytesAgregado) return error;
  LectorCSV lector(csv, 0, 3);  // utc_minuto, clase, conteo
  std::vector<std::string> celdas;
  if (lector.leer(celdas) != LecturaCSV::linea || celdas.size() != 3 || celdas[0] != "utc_minuto" ||
      celdas[1] != "clase" || celdas[2] != "conteo") {
    return error;
  }

  CorrelacionFPMV21 c;
  std::set<std::pair<Tiempo, std::string>> vistas;  // claveFPM: minuto y clase
  std::size_t lineas = 0;
  for (;;) {
    const LecturaCSV r = lector.leer(celdas);
    if (r == LecturaCSV::fin) break;
    if (r != LecturaCSV::linea || lineas == kMaxLineasAgregado) return error;
    ++lineas;
    const auto minuto = minutoCanonico(celdas[0]);
    if (!minuto || !contiene(kClasesFPM, celdas[1])) return error;
    const auto conteo = conteoCanonico(celdas[2]);
    if (!conteo || !vistas.emplace(*minuto, celdas[1]).second) return error;
    // Se muestra si el minuto [m, m + 60 s) se solapa con la ventana del informe (límites estrictos).
    if (*minuto < reporte.FinUTC && reporte.InicioUTC < minuto->mas(kNanosMinuto)) {
      c.Minutos.push_back(MinutoFPMV21{*minuto, celdas[1], *conteo});
    }
  }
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
