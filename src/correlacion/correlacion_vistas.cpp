/*
 * Lists the minutes in which a report started a request or a navigation and attaches to each one
 * the aggregated Apache rows of that same minute. The validated report decides which minutes
 * appear; CSV rows for other minutes are left out. A parse error from the CSV is returned
 * unchanged.
 */
#include "correlacion/correlacion_vistas.h"

#include <map>

#include "correlacion/celdas_agregado.h"
#include "ingreso/lector_json.h"
#include "ingreso/validacion_vistas.h"

namespace trovak {

namespace {

constexpr std::string_view kNotaCorrelacionVistas =
    "Cruce aproximado por minuto UTC de inicio observado en cliente, sin medición de desfase reloj/NTP de esta extensión. Se muestran categorías globales Apache del mismo minuto, no solicitudes ni sesiones coincidentes; no atribuye un pico al cliente. Ausencia de fila significa sin cobertura, no cero. El CSV no contiene IP ni IDs. PHP-FPM slowlog no permite atribuir de forma fiable una ruta o esta sesión: se requiere telemetría agregada autorizada adicional.";

}  // namespace

Resultado<CorrelacionVistasV21> correlacionarVistasV21(std::string_view csv,
                                                       const ReporteVistasV21& reporte) {
  if (auto v = validarVistasV21(reporte); !v) return v.error();
  auto leido = leerApacheAgregadoV21(csv);
  if (auto* error = std::get_if<Error>(&leido)) return *error;
  const AgregadoApache& agregado = std::get<AgregadoApache>(leido);

  // Minutos en que el navegador inició una petición (contada) o solo una navegación (0).
  std::map<Tiempo, std::int64_t> peticiones;
  for (const auto& p : reporte.Peticiones) ++peticiones[truncarAMinuto(p.InicioUTC)];
  // try_emplace leaves an existing count alone: two requests and a navigation at 10:05 stay at 2,
  // while a navigation alone at 10:06 adds that minute with 0.
  for (const auto& n : reporte.Navegaciones) peticiones.try_emplace(truncarAMinuto(n.InicioUTC), 0);

  CorrelacionVistasV21 c;
  c.Sesion = reporte.Sesion;
  c.Corrida = reporte.Corrida;
  for (const auto& [minuto, cuenta] : peticiones) {
    MinutoVistasV21 m{minuto, cuenta, {}};
    // A minute missing from the CSV stays in the result with an empty list and does not raise
    // MinutosConDatos.
    if (auto it = agregado.find(minuto); it != agregado.end()) m.Observados = it->second;
    if (!m.Observados.empty()) ++c.MinutosConDatos;
    c.Minutos.push_back(std::move(m));
  }
  c.Nota = kNotaCorrelacionVistas;
  return c;
}

}  // namespace trovak
