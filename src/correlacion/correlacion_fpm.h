// Contexto global PHP-FPM: conteos por minuto UTC y clase de evento de los minutos que se
// solapan con la ventana de un informe de vistas. No atribuye nada a la sesión.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "comun/error.h"
#include "comun/tiempo.h"
#include "ingreso/reporte_vistas.h"

namespace trovak {

inline constexpr std::string_view kErrFPM = "CSV agregado PHP-FPM inválido o fuera de límites";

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

Resultado<CorrelacionFPMV21> correlacionarFPMV21(std::string_view csv, const ReporteVistasV21& reporte);

void describir(auto& v, RegistroDe<MinutoFPMV21> auto& m) {
  v("utc_minuto", m.UTCMinuto);
  v("clase", m.Clase);
  v("conteo", m.Conteo);
}

void describir(auto& v, RegistroDe<CorrelacionFPMV21> auto& c) {
  v("sesion", c.Sesion);
  v("corrida", c.Corrida);
  v("minutos", c.Minutos);
  v("nota", c.Nota);
}

}  // namespace trovak
