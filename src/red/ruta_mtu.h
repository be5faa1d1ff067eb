// Recorrido de ruta (ecos con TTL creciente) y búsqueda de la MTU del camino (ecos de
// cuatro tamaños con no fragmentar) hacia la IPv4 pública del host del ERP.
#pragma once

#include <optional>

#include "comun/contexto.h"
#include "plataforma/red.h"
#include "red/red_local.h"
#include "red/reporte.h"

namespace trovak {

// Un recorrido con TTL 1..20; se para al llegar, ante cinco saltos mudos seguidos o ante
// cualquier otra palabra que no sea "ttl_expirado".
RutaV2 medirRutaConV2(const ContextoPtr& ctx, const std::optional<DireccionIP>& destino,
                      const FuncionSondaICMP& sonda);
// Recorrido hacia `hostERP` con 8 s como mucho (resolución incluida).
RutaV2 medirRutaV2(const ContextoPtr& ctx);
RutaV2 medirRutaV2(const ContextoPtr& ctx, const ServiciosRed& servicios);

// Búsqueda con paquetes de 576, 1280, 1460 y 1500 bytes en total.
MTUV2 medirMTUConV2(const ContextoPtr& ctx, const std::optional<DireccionIP>& destino,
                    const FuncionSondaICMP& sonda);
// Búsqueda hacia `hostERP` con 6 s como mucho (resolución incluida).
MTUV2 medirMTUV2(const ContextoPtr& ctx);
MTUV2 medirMTUV2(const ContextoPtr& ctx, const ServiciosRed& servicios);

}  // namespace trovak
