#include "red/red_local.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <thread>

#include "red/ip.h"
#include "trovak/configuracion.h"

namespace trovak {

using namespace std::chrono_literals;

SeleccionRed seleccionarRedV2(const std::vector<CandidatoRedV2>& candidatos) {
  const CandidatoRedV2* unico = nullptr;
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

namespace {

// Blancos de `\s` en las expresiones del sistema: tabulador, avance de página, retorno y espacio.
bool esBlanco(unsigned char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\r'; }

char minuscula(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Bytes que ocupa un carácter UTF-8 que empieza en `s[i]`; un byte que no forma una
// secuencia válida cuenta como un carácter de un byte.
std::size_t largoCaracter(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const auto cont = [&](std::size_t k, unsigned lo = 0x80, unsigned hi = 0xBF) {
    return k < s.size() && b(k) >= lo && b(k) <= hi;
  };
  const unsigned char c = b(i);
  if (c >= 0xC2 && c <= 0xDF && cont(i + 1)) return 2;
  if (c >= 0xE0 && c <= 0xEF) {
    const unsigned lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
    if (cont(i + 1, lo, hi) && cont(i + 2)) return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    const unsigned lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
    if (cont(i + 1, lo, hi) && cont(i + 2) && cont(i + 3)) return 4;
  }
  return 1;
}

bool letrasIguales(std::string_view s, std::size_t i, std::string_view palabra) {
  if (i + palabra.size() > s.size()) return false;
  for (std::size_t k = 0; k < palabra.size(); ++k)
    if (minuscula(static_cast<unsigned char>(s[i + k])) != palabra[k]) return false;
  return true;
}

// Una línea "  Signal : 87 %" (o con la etiqueta española); devuelve el número.
std::optional<int> lineaSenal(std::string_view l) {
  std::size_t i = 0;
  const auto blancos = [&] {
    while (i < l.size() && esBlanco(static_cast<unsigned char>(l[i]))) ++i;
  };
  blancos();
  if (letrasIguales(l, i, "signal")) {
    i += 6;
  } else if (letrasIguales(l, i, "se") && i + 2 < l.size()) {
    i += 2;
    i += largoCaracter(l, i);
    if (!letrasIguales(l, i, "al")) return std::nullopt;
    i += 2;
  } else {
    return std::nullopt;
  }
  blancos();
  if (i >= l.size() || l[i] != ':') return std::nullopt;
  ++i;
  blancos();
  const std::size_t inicio = i;
  int valor = 0;
  while (i < l.size() && l[i] >= '0' && l[i] <= '9') {
    if (i - inicio == 3) return std::nullopt;  // más de tres cifras
    valor = valor * 10 + (l[i++] - '0');
  }
  if (i == inicio) return std::nullopt;
  blancos();
  if (i >= l.size() || l[i] != '%') return std::nullopt;
  ++i;
  blancos();
  if (i != l.size()) return std::nullopt;
  return valor;
}

}  // namespace

std::optional<std::int64_t> analizarSenalWiFiV2(std::string_view salida) {
  std::optional<int> hallado;
  int lineas = 0;
  std::size_t inicio = 0;
  while (inicio <= salida.size()) {
    std::size_t fin = salida.find('\n', inicio);
    if (fin == std::string_view::npos) fin = salida.size();
    if (auto v = lineaSenal(salida.substr(inicio, fin - inicio))) {
      ++lineas;
      hallado = v;
    }
    inicio = fin + 1;
  }
  if (lineas != 1 || *hallado > 100) return std::nullopt;
  return *hallado;
}

std::optional<std::int64_t> velocidadMbpsDesdeBits(std::uint64_t bitsPorSegundo) {
  const std::uint64_t mbps = bitsPorSegundo / 1000000u;
  if (mbps < 1 || mbps > 9999999u) return std::nullopt;
  return static_cast<std::int64_t>(mbps);
}

std::int64_t porcentajeSenalDBm(int dbm) {
  const double pct = std::round((dbm + 100) * 100.0 / 60.0);
  return static_cast<std::int64_t>(std::clamp(pct, 0.0, 100.0));
}

GatewayV2 medirGatewayConV2(const ContextoPtr& ctx, const std::optional<DireccionIP>& ip,
                            const FuncionSondaICMP& sonda) {
  GatewayV2 g;
  if (!ip) {
    g.Estado = "sin_gateway";
    return g;
  }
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
      ++g.SinRespuesta;
      ++rafaga;
      g.MaxRafagaSinRespuesta = std::max(g.MaxRafagaSinRespuesta, rafaga);
    } else {
      rafaga = 0;
    }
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

std::vector<CandidatoRedV2> candidatosRedV2(const ContextoPtr& ctx) {
  std::vector<CandidatoRedV2> candidatos;
  for (plataforma::AdaptadorRed& a : plataforma::adaptadoresConGateway(ctx)) {
    if (!ipv4UnicastGlobal(a.Gateway)) continue;
    CandidatoRedV2 c{std::move(a.Tipo), std::nullopt, std::move(a.Gateway)};
    if (a.BitsPorSegundo) c.velocidadMbps = velocidadMbpsDesdeBits(*a.BitsPorSegundo);
    candidatos.push_back(std::move(c));
  }
  return candidatos;
}

std::optional<std::int64_t> senalWiFiV2(const ContextoPtr& ctx) {
  const std::optional<int> dbm = plataforma::senalWiFiDBm(ctx);
  if (!dbm) return std::nullopt;
  return porcentajeSenalDBm(*dbm);
}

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
  std::jthread eco([&ctx, &s, &cola] {
    const auto ip = resolverIPv4PublicaV2(ctx, s.HostERP, s.Resolver);
    cola.set_value(medirEcoERPConV2(ctx, ip, s.Sonda));
  });

  const SeleccionRed sel = seleccionarRedV2(s.Candidatos(ctx));
  r.Tipo = sel.Tipo;
  r.VelocidadMbps = sel.VelocidadMbps;
  if (r.Tipo == "wifi") r.SenalPct = s.SenalWiFi(ctx);
  r.Gateway = medirGatewayConV2(ctx, sel.Gateway, s.Sonda);
  r.EcoERP = resultado.get();
  return r;
}

RedV2 medirRedV2(const ContextoPtr& ciclo) { return medirRedCon(ciclo, serviciosRedSistema()); }

}  // namespace trovak
