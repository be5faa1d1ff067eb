// Muestra HTTPS cronometrada por fases (DNS, TCP, TLS, espera, primer byte, descarga) a
// uno de los destinos fijos, con la fase y la clase del fallo. Nunca falla hacia fuera:
// todo fallo queda dentro de la muestra.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "comun/contexto.h"
#include "red/cliente_http.h"
#include "red/reporte.h"
#include "red/traza_http.h"

namespace trovak {

// Bytes de cuerpo que se leen (y se descartan) como mucho.
inline constexpr std::int64_t kLimiteCuerpoHTTP = 262'144;

// Único punto de entrada del planificador: comprueba que (destino, url) sea una entrada de
// destinosV2 y que el modo sea "nueva" o "reutilizada"; si no, devuelve una muestra fallida
// sin hacer ninguna petición ("destino_no_permitido" o "modo_no_permitido").
MuestraV2 medirHTTPV2(const ContextoPtr& ciclo, ClienteHTTP* cliente, std::string_view destino,
                      std::string_view url, std::int64_t numeroCiclo, std::string_view modo);

// Hace la petición GET y llena la muestra. `ciclo` es el contexto del ciclo: si termina
// (parada o plazo del ciclo) la petición se corta al momento y la muestra queda "cancelado";
// la petición tiene además su propio plazo de 8 s.
MuestraV2 medirHTTPV2Interno(const ContextoPtr& ciclo, ClienteHTTP* cliente, std::string_view destino,
                             std::string_view url, std::int64_t numeroCiclo, std::string_view modo);

// Lo que comparten los dos transportes de la sonda (sonda_http_curl, sonda_http_tls).

// Muestra recién empezada: ciclo, destino, modo e instante de inicio.
MuestraV2 empezarMuestraHTTP(std::int64_t numeroCiclo, std::string_view destino, std::string_view modo);

// Muestra que no llegó a pedirse por un fallo propio del programa: fase "interno".
void marcarInternaHTTP(MuestraV2& m, InstanteHTTP t0);

// Error de una muestra que no obtuvo turno en su host.
ErrorHTTP errorSinTurnoHTTP(const Contexto& ctx);

// Lo que el transporte leyó de la respuesta.
struct LecturaHTTP {
  bool CabecerasCompletas = false;        // llegaron todas las cabeceras de una respuesta final
  std::int64_t Estado = 0;                // estado HTTP
  std::int64_t Bytes = 0;                 // bytes de cuerpo leídos
  std::optional<std::int64_t> Declarado;  // Content-Length
};

// Termina la muestra: estado, bytes y corte en el límite; un cuerpo más corto que el declarado
// es un fallo "fin inesperado"; después los tiempos y la fase de fallo de la traza (`ciclo` dice
// si el ciclo había terminado) y, sin fallo, "ok" para un estado 2xx o la fase "http".
void cerrarMuestraHTTP(MuestraV2& m, trazaHTTPV2& traza, InstanteHTTP t0, const LecturaHTTP& leida,
                       std::optional<ErrorHTTP> error, const Contexto& ciclo);

}  // namespace trovak
