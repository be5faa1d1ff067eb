#pragma once
// Espera acotada de una consulta al resolutor del sistema, común a Linux y Windows.

#include <functional>
#include <optional>
#include <vector>

#include "plataforma/red.h"

namespace trovak::plataforma {

using ConsultaResolutor = std::function<std::optional<std::vector<DireccionIP>>()>;

// Corre `consultar` en un hilo propio y devuelve su resultado si llega antes del plazo del
// contexto y sin que se cancele; si no, nullopt. El resolutor del sistema no se puede
// interrumpir: el hilo termina cuando la consulta vuelve (por sus propios tiempos de espera), y
// para que un resolutor colgado no acumule hilos hay como mucho ocho consultas a la vez; por
// encima de eso, nullopt sin consultar.
std::optional<std::vector<DireccionIP>> resolverEnHilo(const ContextoPtr& ctx, ConsultaResolutor consultar);

}  // namespace trovak::plataforma
