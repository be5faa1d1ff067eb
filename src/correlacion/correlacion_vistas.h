// Cruce por minuto UTC de un informe de vistas con el CSV agregado del servidor web: para
// cada minuto en que el navegador inició algo, las líneas agregadas de ese minuto.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "comun/error.h"
#include "comun/tiempo.h"
#include "correlacion/apache_agregado.h"
#include "ingreso/reporte_vistas.h"

namespace trovak {

struct MinutoVistasV21 {
  Tiempo UTCMinuto;                       // el minuto
  std::int64_t Peticiones = 0;            // peticiones del informe iniciadas en él
  std::vector<FilaApacheV21> Observados;  // líneas del CSV de ese minuto, ordenadas
};

struct CorrelacionVistasV21 {
  std::string Sesion;
  std::string Corrida;
  std::vector<MinutoVistasV21> Minutos;  // en orden de minuto
  std::int64_t MinutosConDatos = 0;      // minutos con al menos una línea del CSV
  std::string Nota;
};

// Cuerpo de POST /api/v21/correlacion y /api/v21/correlacion-fpm.
struct CuerpoCorrelacionVistas {
  ReporteVistasV21 Reporte;
  std::string CSV;
};

void describir(auto& v, RegistroDe<CuerpoCorrelacionVistas> auto& c) {
  v("reporte", c.Reporte);
  v("csv", c.CSV);
}

Resultado<CorrelacionVistasV21> correlacionarVistasV21(std::string_view csv, const ReporteVistasV21& reporte);

void describir(auto& v, RegistroDe<MinutoVistasV21> auto& m) {
  v("utc_minuto", m.UTCMinuto);
  v("peticiones", m.Peticiones);
  v("observados", m.Observados);
}

void describir(auto& v, RegistroDe<CorrelacionVistasV21> auto& c) {
  v("sesion", c.Sesion);
  v("corrida", c.Corrida);
  v("minutos", c.Minutos);
  v("minutos_con_datos", c.MinutosConDatos);
  v("nota", c.Nota);
}

}  // namespace trovak
