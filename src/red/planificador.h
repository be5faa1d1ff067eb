// Planificador de ciclos de una corrida de red: la espera acotada por un contexto y la
// toma de un ciclo (cinco muestras HTTPS y la comprobación de red local, a la vez). La
// tarea de la corrida, que los encadena en la rejilla de tiempo, es `motorV2::ejecutar`
// (red/tarea_corrida.cpp).
#pragma once

#include <chrono>
#include <cstdint>

#include "comun/contexto.h"
#include "red/cliente_http.h"
#include "red/reporte.h"
#include "red/sondas.h"

namespace trovak {

// Vuelve cuando pasa `d` o cuando termina el contexto, lo que ocurra antes. Devuelve true
// si terminó el contexto.
bool esperar(const ContextoPtr& ctx, std::chrono::nanoseconds d);

// Toma el ciclo `numero` dentro del contexto del ciclo: una tarea por destino (la de "erp"
// toma después, si queda tiempo, la muestra por la conexión "reutilizada") y una de red
// local, todas a la vez; devuelve el ciclo con las muestras ordenadas por destino y modo.
CicloV2 tomarCicloV2(const ContextoPtr& ciclo, ClienteHTTP* nueva, ClienteHTTP* reutilizada,
                     std::int64_t numero, const SondasMotor& sondas);

}  // namespace trovak
