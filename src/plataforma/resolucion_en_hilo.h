#pragma once
// Espera acotada de una consulta al resolutor del sistema (Linux: linux/resolucion_en_hilo_linux.cpp;
// Windows: windows/resolucion_en_hilo_windows.cpp).

#include <functional>
#include <optional>
#include <vector>

#include "plataforma/red.h"

namespace trovak::plataforma {

using ConsultaResolutor = std::function<std::optional<std::vector<DireccionIP>>()>;

// Corre `consultar` aparte (Linux: un hilo propio; Windows: el grupo de hilos del sistema) y
// devuelve su resultado si llega antes del plazo del contexto y sin que se cancele; si no,
// nullopt. El resolutor del sistema no se puede interrumpir: la consulta termina cuando vuelve
// (por sus propios tiempos de espera), y para que un resolutor colgado no acumule hilos hay como
// mucho ocho consultas a la vez; por encima de eso, nullopt sin consultar.
std::optional<std::vector<DireccionIP>> resolverEnHilo(const ContextoPtr& ctx, ConsultaResolutor consultar);

}  // namespace trovak::plataforma
