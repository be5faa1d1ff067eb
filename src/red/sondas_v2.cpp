/*
 * Gathers the measuring functions into a SondasV2 by wrapping each one in a capture-free lambda,
 * so the returned set holds no state of its own.
 */
#include "red/sondas_v2.h"

#include "red/red_local_v2.h"
#include "red/reloj_v2.h"
#include "red/ruta_mtu_v2.h"
#include "red/sonda_http_v2.h"

namespace trovak {

SondasV2 sondasSistemaV2() {
  SondasV2 s;
  s.reloj = [](const ContextoPtr& ctx) { return medirRelojV2(ctx); };
  s.clientes = [] { return nuevosClientesV2(); };
  // Both texts travel as views, so the caller must keep them alive until the call returns.
  s.http = [](const ContextoPtr& ctx, ClienteHTTPV2* cliente, std::string_view destino, std::string_view url,
              std::int64_t ciclo,
              std::string_view modo) { return medirHTTPV2(ctx, cliente, destino, url, ciclo, modo); };
  s.red = [](const ContextoPtr& ctx) { return medirRedV2(ctx); };
  s.ruta = [](const ContextoPtr& ctx) { return medirRutaV2(ctx); };
  s.mtu = [](const ContextoPtr& ctx) { return medirMTUV2(ctx); };
  return s;
}

}  // namespace trovak
