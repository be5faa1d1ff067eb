/*
 * Builds a SondasMotor whose lambdas forward their arguments unchanged to the measuring functions,
 * so nothing is measured until a field is called.
 */
#include "red/sondas.h"

#include "red/red_local.h"
#include "red/reloj.h"
#include "red/ruta_mtu.h"
#include "red/sonda_http.h"

namespace trovak {

SondasMotor sondasSistema() {
  SondasMotor s;
  s.Reloj = [](const ContextoPtr& ctx) { return medirRelojV2(ctx); };
  // Clients are created on each call to this field, not when the set is built.
  s.Clientes = [] { return nuevosClientesV2(); };
  s.Http = [](const ContextoPtr& ctx, ClienteHTTP* cliente, std::string_view destino, std::string_view url,
              std::int64_t ciclo,
              std::string_view modo) { return medirHTTPV2(ctx, cliente, destino, url, ciclo, modo); };
  s.Red = [](const ContextoPtr& ctx) { return medirRedV2(ctx); };
  s.Ruta = [](const ContextoPtr& ctx) { return medirRutaV2(ctx); };
  s.Mtu = [](const ContextoPtr& ctx) { return medirMTUV2(ctx); };
  return s;
}

}  // namespace trovak
