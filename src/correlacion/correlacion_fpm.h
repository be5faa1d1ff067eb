// Contexto global PHP-FPM: conteos por minuto UTC y clase de evento de los minutos que se
// solapan con la ventana de un informe de vistas. No atribuye nada a la sesión.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "comun/http_mensajes.h"
#include "comun/tiempo.h"
#include "ingreso/reporte_vistas.h"

namespace trovak {

class EscritorJSON;

inline constexpr std::string_view kErrorFPM = "CSV agregado PHP-FPM inválido o fuera de límites";

struct MinutoFPMV21 {
  Tiempo UTCMinuto;
  std::string Clase;  // session_start, worker_busy, max_children, slowlog, terminate_timeout u otro
  std::int64_t Conteo = 0;
  friend bool operator==(const MinutoFPMV21&, const MinutoFPMV21&) = default;
};

struct CorrelacionFPMV21 {
  std::string Sesion;
  std::string Corrida;
  std::vector<MinutoFPMV21> Minutos;  // por minuto y luego clase
  std::string Nota;
};

std::variant<CorrelacionFPMV21, Error> correlacionarFPMV21(std::string_view csv,
                                                           const ReporteVistasV21& reporte);

void escribirCorrelacionFPM(EscritorJSON& escritor, const CorrelacionFPMV21& correlacion);

}  // namespace trovak
