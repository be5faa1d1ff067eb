/*
 * Measures the local network for one cycle: it picks the only usable gateway, reads link speed and
 * Wi-Fi signal, and runs two echo series, one to that gateway and one to the public IPv4 of the
 * ERP host. Both series share the same loop and run at once, the ERP one in its own thread, under
 * a single context of 6 s. System access arrives as functions in ServiciosRed, so the measuring
 * logic also runs with substitutes.
 */
#include "red/red_local.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <thread>

#include "red/ip.h"
#include "trovak/configuracion.h"

namespace trovak {

using namespace std::chrono_literals;

// The pointer keeps the last valid candidate and is read only when the count is exactly one. That
// candidate passed the IPv4 filter, which is what allows dereferencing the 4-byte conversion
// unchecked.
SeleccionRed seleccionarRedV2(const std::vector<CandidatoRed>& candidatos) {
  const CandidatoRed* unico = nullptr;
  int validos = 0;
  for (const auto& c : candidatos) {
    if (!ipv4UnicastGlobal(c.gateway)) continue;
    ++validos;
    unico = &c;
  }
  if (validos > 1) return {"ambigua", std::nullopt, std::nullopt};
  if (validos == 0) return {"desconocido", std::nullopt, std::nullopt};
  auto v4 = comoIPv4(unico->gateway);
  return {unico->tipo, unico->velocidadMbps, DireccionIP(v4->begin(), v4->end())};
}

// Integer division drops the remainder: 1,000,000,000 bit/s gives 1000, while 999,999 gives 0 and
// so no value.
std::optional<std::int64_t> velocidadMbpsDesdeBits(std::uint64_t bitsPorSegundo) {
  const std::uint64_t mbps = bitsPorSegundo / 1000000u;
  if (mbps < 1 || mbps > 9999999u) return std::nullopt;
  return static_cast<std::int64_t>(mbps);
}

std::int64_t porcentajeSenalDBm(int dbm) {
  // For example, -70 dBm gives 30 * 100 / 60 = 50, and -30 dBm gives 117, which the clamp lowers
  // to 100.
  const double pct = std::round((dbm + 100) * 100.0 / 60.0);
  return static_cast<std::int64_t>(std::clamp(pct, 0.0, 100.0));
}

std::optional<std::int64_t> porcentajeSenalWiFi(const plataforma::LecturaSenalWiFi& lectura) {
  if (lectura.unidad == plataforma::LecturaSenalWiFi::Unidad::dBm) return porcentajeSenalDBm(lectura.valor);
  if (lectura.valor < 0 || lectura.valor > 100) return std::nullopt;
  return lectura.valor;
}

GatewayV2 medirGatewayConV2(const ContextoPtr& ctx, const std::optional<DireccionIP>& ip,
                            const FuncionSondaICMP& sonda) {
  GatewayV2 g;
  if (!ip) {
    g.Estado = "sin_gateway";
    return g;
  }
  // This state remains when no echo is answered, or when the context ends before the first one.
  g.Estado = "inconclusa";
  std::int64_t rafaga = 0;
  for (int i = 0; i < 4; ++i) {
    if (ctx->terminado()) break;
    PingV2 p;
    p.MarcaUTC = ahoraUTC();
    const ResultadoICMP r = sonda(ctx->hijoConTiempo(700ms), *ip, 0, 32, false);
    p.Estado = r.Estado;
    p.RTTMs = r.RTTMs;
    g.Muestras.push_back(std::move(p));
    ++g.Intentos;
    if (r.Estado == "ok") {
      ++g.Respuestas;
      rafaga = 0;
    } else if (r.Estado == "sin_respuesta") {
      // A burst is a run of consecutive "sin_respuesta"; any other result resets it. Two misses,
      // an "ok" and another miss leave SinRespuesta at 3, the longest burst at 2 and the state
      // "parcial".
      ++g.SinRespuesta;
      ++rafaga;
      g.MaxRafagaSinRespuesta = std::max(g.MaxRafagaSinRespuesta, rafaga);
    } else {
      rafaga = 0;
    }
    // Further echoes would be pointless, so the series ends, with this attempt already counted. An
    // earlier reply still wins below: "ok" followed by this gives 1 of 2, "parcial".
    if (r.Estado == "no_disponible") {
      g.Estado = "no_disponible";
      break;
    }
    if (i < 3) ctx->esperar(150ms);
  }
  if (g.Respuestas > 0) g.Estado = g.Respuestas < g.Intentos ? "parcial" : "medido";
  return g;
}

GatewayV2 medirEcoERPConV2(const ContextoPtr& ctx, const std::optional<DireccionIP>& ip,
                           const FuncionSondaICMP& sonda) {
  if (!ip || !ipv4PublicaV2(*ip)) {
    GatewayV2 g;
    g.Estado = "sin_destino";
    return g;
  }
  return medirGatewayConV2(ctx, ip, sonda);
}

std::optional<DireccionIP> resolverIPv4PublicaV2(const ContextoPtr& ctx, std::string_view host,
                                                 const FuncionResolver& resolver) {
  const auto lista = resolver(ctx->hijoConTiempo(2s), host);
  if (!lista) return std::nullopt;
  for (const auto& ip : *lista) {
    if (!ipv4PublicaV2(ip)) continue;
    const auto v4 = comoIPv4(ip);
    return DireccionIP(v4->begin(), v4->end());
  }
  return std::nullopt;
}

std::optional<DireccionIP> resolverIPv4PublicaV2(const ContextoPtr& ctx, std::string_view host) {
  return resolverIPv4PublicaV2(ctx, host, plataforma::resolverIPv4);
}

std::vector<CandidatoRed> candidatosRedV2(const ContextoPtr& ctx) {
  std::vector<CandidatoRed> candidatos;
  // The non-const reference lets the type and gateway be moved out, so the filter has to look at
  // the gateway first.
  for (plataforma::AdaptadorRed& a : plataforma::adaptadoresConGateway(ctx)) {
    if (!ipv4UnicastGlobal(a.Gateway)) continue;
    CandidatoRed c{std::move(a.Tipo), std::nullopt, std::move(a.Gateway)};
    if (a.BitsPorSegundo) c.velocidadMbps = velocidadMbpsDesdeBits(*a.BitsPorSegundo);
    candidatos.push_back(std::move(c));
  }
  return candidatos;
}

std::optional<std::int64_t> senalWiFiV2(const ContextoPtr& ctx) {
  const std::optional<plataforma::LecturaSenalWiFi> l = plataforma::senalWiFi(ctx);
  if (!l) return std::nullopt;
  return porcentajeSenalWiFi(*l);
}

// The values are matched by position and must follow the field order of ServiciosRed.
ServiciosRed serviciosRedSistema() {
  return {candidatosRedV2, senalWiFiV2, sondaICMPV2, plataforma::resolverIPv4, std::string(config::hostERP)};
}

RedV2 medirRedCon(const ContextoPtr& ciclo, const ServiciosRed& s) {
  const ContextoPtr ctx = ciclo->hijoConTiempo(6s);
  RedV2 r;
  r.Tipo = "desconocido";
  r.MarcaUTC = ahoraUTC();

  // El eco al ERP va en su propia tarea y devuelve su serie por una cola de un elemento.
  std::promise<GatewayV2> cola;
  std::future<GatewayV2> resultado = cola.get_future();
  // The thread captures locals by reference. Being declared after the promise and the context, it
  // is destroyed, and therefore joined, before them, even if the code below throws.
  std::jthread eco([&ctx, &s, &cola] {
    const auto ip = resolverIPv4PublicaV2(ctx, s.HostERP, s.Resolver);
    cola.set_value(medirEcoERPConV2(ctx, ip, s.Sonda));
  });

  const SeleccionRed sel = seleccionarRedV2(s.Candidatos(ctx));
  r.Tipo = sel.Tipo;
  r.VelocidadMbps = sel.VelocidadMbps;
  if (r.Tipo == "wifi") r.SenalPct = s.SenalWiFi(ctx);
  // With no single candidate the gateway is empty, and this series returns "sin_gateway" without
  // sending anything.
  r.Gateway = medirGatewayConV2(ctx, sel.Gateway, s.Sonda);
  // Blocks until the ERP thread delivers its series, so the result is complete on return.
  r.EcoERP = resultado.get();
  return r;
}

RedV2 medirRedV2(const ContextoPtr& ciclo) { return medirRedCon(ciclo, serviciosRedSistema()); }

}  // namespace trovak
