// Lectura estricta del resultado del guion de rendimiento: un texto JSON con 20 campos
// separados por "|" que resume la carga de una página. Cualquier campo fuera de su forma
// o de sus límites rechaza la muestra entera.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace trovak::browser22 {

// Resumen de una carga, en ms desde el inicio de la navegación.
struct MuestraRendimiento {
  std::optional<double> DNSMs;                     // resolución de nombre
  std::optional<double> TCPMs;                     // conexión TCP
  std::optional<double> TLSMs;                     // negociación TLS
  std::optional<double> TTFBMs;                    // primer byte del documento
  std::optional<double> DOMMs;                     // fin de DOMContentLoaded
  std::optional<double> LoadMs;                    // fin del evento load
  std::optional<double> QuietudMs;                 // quietud tras la carga y el último recurso
  std::int64_t Recursos = 0;                       // entradas de recursos miradas (≤ 3000)
  std::int64_t BytesTransferidos = 0;              // suma de tamaños transferidos
  std::int64_t BytesCodificados = 0;               // suma de cuerpos codificados
  std::int64_t RecursosEstadoObservable = 0;       // con estado HTTP visible
  std::int64_t HTTPErroresRecursos = 0;            // de ellos, con estado ≥ 400
  bool RecursosLimitados = false;                  // la página tenía 3000 entradas o más
  std::optional<std::string> RecursoMasLentoTipo;  // clase del recurso más lento
  std::optional<double> RecursoMasLentoMs;         // su duración
  std::int64_t AjaxRecursos = 0;                   // recursos de script (fetch/XHR)
  std::optional<double> AjaxMaxMs;                 // el más largo de ellos
  std::optional<std::string> ServerTimingTipo;     // "total", "server" o "app"
  std::optional<double> ServerTimingMs;            // duración declarada por el servidor
};

// Lee el resultado tal como lo da el navegador (texto JSON de una cadena) con los ms que
// duró la navegación hasta la muestra. nullopt si se rechaza.
std::optional<MuestraRendimiento> ParsePerf(std::string_view resultado, double transcurridoMs);

}  // namespace trovak::browser22
