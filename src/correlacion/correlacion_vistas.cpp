#include "correlacion/correlacion_vistas.h"

#include <map>

#include "comun/json_escritor.h"
#include "correlacion/celdas_agregado.h"
#include "ingreso/lector_json.h"
#include "ingreso/validacion_vistas.h"

namespace trovak {

namespace {

constexpr std::string_view kNotaCorrelacionVistas =
    "Cruce aproximado por minuto UTC de inicio observado en cliente, sin medición de desfase reloj/NTP de esta extensión. Se muestran categorías globales Apache del mismo minuto, no solicitudes ni sesiones coincidentes; no atribuye un pico al cliente. Ausencia de fila significa sin cobertura, no cero. El CSV no contiene IP ni IDs. PHP-FPM slowlog no permite atribuir de forma fiable una ruta o esta sesión: se requiere telemetría agregada autorizada adicional.";

void escribirFila(EscritorJSON& e, const FilaApacheV21& f) {
  e.abrirObjeto();
  e.campo("paso", std::string_view(f.Paso));
  e.campo("metodo", std::string_view(f.Metodo));
  e.campo("conteo", f.Conteo);
  e.campo("medidos", f.Medidos);
  e.campo("mayor_60s", f.Mayor60s);
  e.campo("mediana_ms", f.MedianaMs);
  e.campo("p95_ms", f.P95Ms);
  e.campo("max_ms", f.MaxMs);
  e.cerrarObjeto();
}

}  // namespace

std::variant<CorrelacionVistasV21, Error> correlacionarVistasV21(std::string_view csv,
                                                                 const ReporteVistasV21& reporte) {
  if (auto error = validarVistasV21(reporte)) return *error;
  auto leido = leerApacheAgregadoV21(csv);
  if (auto* error = std::get_if<Error>(&leido)) return *error;
  const AgregadoApache& agregado = std::get<AgregadoApache>(leido);

  // Minutos en que el navegador inició una petición (contada) o solo una navegación (0).
  std::map<Tiempo, std::int64_t> peticiones;
  for (const auto& p : reporte.Peticiones) ++peticiones[truncarAMinuto(p.InicioUTC)];
  for (const auto& n : reporte.Navegaciones) peticiones.try_emplace(truncarAMinuto(n.InicioUTC), 0);

  CorrelacionVistasV21 c;
  c.Sesion = reporte.Sesion;
  c.Corrida = reporte.Corrida;
  for (const auto& [minuto, cuenta] : peticiones) {
    MinutoVistasV21 m{minuto, cuenta, {}};
    if (auto it = agregado.find(minuto); it != agregado.end()) m.Observados = it->second;
    if (!m.Observados.empty()) ++c.MinutosConDatos;
    c.Minutos.push_back(std::move(m));
  }
  c.Nota = kNotaCorrelacionVistas;
  return c;
}

void escribirCorrelacionVistas(EscritorJSON& e, const CorrelacionVistasV21& c) {
  e.abrirObjeto();
  e.campo("sesion", std::string_view(c.Sesion));
  e.campo("corrida", std::string_view(c.Corrida));
  e.clave("minutos");
  e.abrirLista();
  for (const auto& m : c.Minutos) {
    e.abrirObjeto();
    e.campo("utc_minuto", std::string_view(formatearUTC(m.UTCMinuto)));
    e.campo("peticiones", m.Peticiones);
    e.clave("observados");
    e.abrirLista();
    for (const auto& f : m.Observados) escribirFila(e, f);
    e.cerrarLista();
    e.cerrarObjeto();
  }
  e.cerrarLista();
  e.campo("minutos_con_datos", c.MinutosConDatos);
  e.campo("nota", std::string_view(c.Nota));
  e.cerrarObjeto();
}

}  // namespace trovak
