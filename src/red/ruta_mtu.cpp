/*
 * Sends ICMP echoes through a supplied probe function and turns its result words into a route
 * record or an MTU estimate. The outer functions open a child context with the total time limit,
 * resolve the ERP host within it and pass the optional address to the probing loop. Both loops
 * start as "inconclusa", and without an address they return that with no probes.
 */
#include "red/ruta_mtu.h"

namespace trovak {

using namespace std::chrono_literals;

RutaV2 medirRutaConV2(const ContextoPtr& ctx, const std::optional<DireccionIP>& destino,
                      const FuncionSondaICMP& sonda) {
  RutaV2 r;
  r.Estado = "inconclusa";
  r.MarcaUTC = ahoraUTC();
  if (!destino) return r;
  int mudos = 0;
  // Twenty probes of 450 ms could take 9 s, so the 8 s limit in medirRutaV2 may end the loop
  // before TTL 20.
  for (int ttl = 1; ttl <= 20; ++ttl) {
    if (ctx->terminado()) break;
    const ResultadoICMP s = sonda(ctx->hijoConTiempo(450ms), *destino, ttl, 32, false);
    r.Saltos.push_back({ttl, s.Estado, s.RTTMs});
    if (s.Estado == "ttl_expirado") {
      mudos = 0;
      continue;
    }
    if (s.Estado == "sin_respuesta") {
      // Only consecutive silence counts, since "ttl_expirado" resets it: silence at TTL 3 to 7
      // stops at 7, still "inconclusa".
      if (++mudos < 5) continue;
      break;
    }
    if (s.Estado == "ok") {
      r.LlegoDestino = true;
      r.Estado = "completa";
    } else if (s.Estado == "no_disponible") {
      r.Estado = "no_disponible";
    }
    break;
  }
  return r;
}

RutaV2 medirRutaV2(const ContextoPtr& padre, const ServiciosRed& s) {
  const ContextoPtr ctx = padre->hijoConTiempo(8s);
  const auto destino = resolverIPv4PublicaV2(ctx, s.HostERP, s.Resolver);
  return medirRutaConV2(ctx, destino, s.Sonda);
}

RutaV2 medirRutaV2(const ContextoPtr& ctx) { return medirRutaV2(ctx, serviciosRedSistema()); }

MTUV2 medirMTUConV2(const ContextoPtr& ctx, const std::optional<DireccionIP>& destino,
                    const FuncionSondaICMP& sonda) {
  MTUV2 m;
  m.Estado = "inconclusa";
  m.MarcaUTC = ahoraUTC();
  if (!destino) return m;
  // Ascending order leaves the largest answered size in MinConfirmadoBytes: "ok" up to 1460 and
  // "demasiado_grande" at 1500 give 1460 and 1500. A silent size sets neither bound and the search
  // goes on.
  for (const int tamano : {576, 1280, 1460, 1500}) {
    if (ctx->terminado()) break;
    // Carga del eco: el tamaño total menos 20 bytes de cabecera IPv4 y 8 de ICMP.
    const ResultadoICMP s = sonda(ctx->hijoConTiempo(700ms), *destino, 0, tamano - 28, true);
    m.Sondas.push_back({tamano, s.Estado});
    if (s.Estado == "ok") {
      m.MinConfirmadoBytes = tamano;
    } else if (s.Estado == "demasiado_grande") {
      m.MaxExcluidoBytes = tamano;
      break;
    } else if (s.Estado == "no_disponible") {
      // Returning here keeps "estimacion" from replacing this state when a smaller size was
      // already confirmed.
      m.Estado = "no_disponible";
      return m;
    }
  }
  if (m.MinConfirmadoBytes) m.Estado = "estimacion";
  return m;
}

MTUV2 medirMTUV2(const ContextoPtr& padre, const ServiciosRed& s) {
  const ContextoPtr ctx = padre->hijoConTiempo(6s);
  const auto destino = resolverIPv4PublicaV2(ctx, s.HostERP, s.Resolver);
  return medirMTUConV2(ctx, destino, s.Sonda);
}

MTUV2 medirMTUV2(const ContextoPtr& ctx) { return medirMTUV2(ctx, serviciosRedSistema()); }

}  // namespace trovak
