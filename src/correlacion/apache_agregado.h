// CSV agregado del servidor web: una línea por minuto UTC, paso de ingreso y método, con
// conteos y percentiles de duración (sin direcciones ni identificadores).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "comun/tiempo.h"
#include "ingreso/reporte_vistas.h"

namespace trovak {

inline constexpr std::string_view kErrApache = "CSV agregado Apache inválido o fuera de límites";

// Una línea aceptada (el minuto es la clave bajo la que se guarda).
struct FilaApacheV21 {
  std::string Paso;                 // etiqueta de pasosV21
  std::string Metodo;               // "GET", "POST", "HEAD" u "OTHER"
  std::int64_t Conteo = 0;          // peticiones del minuto con este paso y método
  std::int64_t Medidos = 0;         // de ellas, con duración medida
  std::int64_t Mayor60s = 0;        // de las medidas, las de 60 s o más
  std::optional<double> MedianaMs;  // null si la celda estaba vacía
  std::optional<double> P95Ms;
  std::optional<double> MaxMs;
  friend bool operator==(const FilaApacheV21&, const FilaApacheV21&) = default;
};

void describir(auto& v, RegistroDe<FilaApacheV21> auto& f) {
  v("paso", f.Paso);
  v("metodo", f.Metodo);
  v("conteo", f.Conteo);
  v("medidos", f.Medidos);
  v("mayor_60s", f.Mayor60s);
  v("mediana_ms", f.MedianaMs);
  v("p95_ms", f.P95Ms);
  v("max_ms", f.MaxMs);
}

using AgregadoApache = std::map<Tiempo, std::vector<FilaApacheV21>>;

// Celda de duración: vacía (valor nulo) o un número finito de 0 a 86400000 ms.
bool validoTiempoV21(std::string_view celda, std::optional<double>& valor);

// Lee el CSV entero; cualquier fallo da el mismo error, sin decir qué línea ni qué regla.
// Las líneas de cada minuto quedan ordenadas por paso y luego método (orden de bytes).
Resultado<AgregadoApache> leerApacheAgregadoV21(std::string_view csv);

}  // namespace trovak
