// Muestra HTTPS cronometrada por fases (DNS, TCP, TLS, espera, primer byte, descarga) a
// uno de los destinos fijos, con la fase y la clase del fallo. Nunca falla hacia fuera:
// todo fallo queda dentro de la muestra.
#pragma once

#include <cstdint>
#include <string_view>

#include "comun/contexto.h"
#include "red/cliente_http.h"
#include "red/reporte.h"

namespace trovak {

// Único punto de entrada del planificador: comprueba que (destino, url) sea una entrada de
// destinosV2 y que el modo sea "nueva" o "reutilizada"; si no, devuelve una muestra fallida
// sin hacer ninguna petición ("destino_no_permitido" o "modo_no_permitido").
MuestraV2 medirHTTPV2(const ContextoPtr& ciclo, ClienteHTTP* cliente, std::string_view destino,
                      std::string_view url, std::int64_t numeroCiclo, std::string_view modo);

// Hace la petición GET por el transporte del cliente y llena la muestra. `ciclo` es el contexto
// del ciclo: si termina (parada o plazo del ciclo) la petición se corta al momento y la muestra
// queda "cancelado"; la petición tiene además su propio plazo de 8 s. Sin cliente, o si la
// petición no llegó a hacerse por un fallo propio del programa, la muestra queda con la fase
// "interno". Un cuerpo más corto que el declarado es un fallo "fin inesperado"; sin fallo, la
// muestra es "ok" con un estado 2xx y, con otro, de fase "http".
MuestraV2 medirHTTPV2Interno(const ContextoPtr& ciclo, ClienteHTTP* cliente, std::string_view destino,
                             std::string_view url, std::int64_t numeroCiclo, std::string_view modo);

}  // namespace trovak
