// Comprobación de la red local con sustitutos: selección del adaptador, señal Wi-Fi,
// series de ecos, resolución de la IPv4 pública y la composición de medirRedV2.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "red/ip.h"
#include "red/red_local.h"
#include "sustitutos_red.h"

namespace trovak {
namespace {

using namespace std::chrono_literals;
using pruebas::SondaGuionada;

// Only for valid IPv4 literals: the result of leerIPv4 is dereferenced without being checked.
DireccionIP ip(const char* t) { return *leerIPv4(t); }

TEST(SeleccionarRedV2, Casos) {
  struct Caso {
    const char* nombre;
    std::vector<CandidatoRed> candidatos;
    SeleccionRed esperado;
  } casos[] = {
      {"cable solo", {{"cable", 1000, ip("192.168.1.1")}}, {"cable", 1000, ip("192.168.1.1")}},
      {"wifi sin velocidad",
       {{"wifi", std::nullopt, ip("10.0.0.1")}},
       {"wifi", std::nullopt, ip("10.0.0.1")}},
      {"otro", {{"otro", 10, ip("100.64.0.1")}}, {"otro", 10, ip("100.64.0.1")}},
      {"cable y wifi con puerta de enlace",
       {{"cable", 1000, ip("192.168.1.1")}, {"wifi", 300, ip("192.168.0.1")}},
       {"ambigua", std::nullopt, std::nullopt}},
      {"un adaptador con dos puertas de enlace",
       {{"cable", 100, ip("192.168.1.1")}, {"cable", 100, ip("192.168.1.254")}},
       {"ambigua", std::nullopt, std::nullopt}},
      {"ninguno", {}, {"desconocido", std::nullopt, std::nullopt}},
      {"puertas de enlace no válidas se ignoran",
       {{"wifi", 54, ip("127.0.0.1")},
        {"wifi", 54, ip("169.254.3.3")},
        {"otro", 1, ip("0.0.0.0")},
        {"otro", 1, DireccionIP(16, 1)},
        {"cable", 100, ip("192.168.1.1")}},
       {"cable", 100, ip("192.168.1.1")}},
      {"solo no válidas", {{"cable", 100, ip("224.0.0.1")}}, {"desconocido", std::nullopt, std::nullopt}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    EXPECT_EQ(seleccionarRedV2(c.candidatos), c.esperado);
  }
  // Una puerta de enlace en forma IPv4 mapeada sale en 4 bytes.
  DireccionIP m(10, 0);
  // Ten zero bytes, FF FF and the four IPv4 bytes make the 16 bytes of a mapped address. The
  // parentheses in DireccionIP(10, 0) matter: with braces it would hold just the two bytes 10 and
  // 0.
  m.insert(m.end(), {0xFF, 0xFF, 192, 168, 1, 1});
  EXPECT_EQ(seleccionarRedV2({{"cable", std::nullopt, m}}).Gateway, ip("192.168.1.1"));
}

// The division by 1,000,000 drops the fraction: 1,500,000 gives 1, while 999,999 gives 0 and
// therefore no speed. The upper limit is tested on both sides: 9,999,999 Mbps is accepted and
// 10,000,000 is not, which also leaves out UINT64_MAX.
TEST(SeleccionarRedV2, VelocidadDesdeBitsPorSegundo) {
  struct Caso {
    std::uint64_t bps;
    std::optional<std::int64_t> mbps;
  } casos[] = {
      {0, std::nullopt},
      {UINT64_MAX, std::nullopt},
      {100000000, 100},
      {999999, std::nullopt},
      {1000000, 1},
      {1500000, 1},
      {9999999000000, 9999999},
      {10000000000000, std::nullopt},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.bps);
    EXPECT_EQ(velocidadMbpsDesdeBits(c.bps), c.mbps);
  }
}

// The scale is linear from -100 dBm (0 %) to -40 dBm (100 %), clamped outside that range and
// rounded to the nearest integer. For example, -55 is 45/60, or 75 %; -99 is 1/60, or 1.67, and
// gives 2; -41 is 59/60, or 98.33, and gives 98.
TEST(SenalWiFiV2, PorcentajeDesdeDBm) {
  struct Caso {
    int dbm;
    std::int64_t pct;
  } casos[] = {{-100, 0}, {-110, 0}, {-40, 100}, {-20, 100}, {-70, 50}, {-55, 75}, {-99, 2}, {-41, 98}};
  for (const auto& c : casos) {
    SCOPED_TRACE(c.dbm);
    EXPECT_EQ(porcentajeSenalDBm(c.dbm), c.pct);
  }
}

// The two units treat values out of range differently: -30 dBm is clamped to 100, but a percentage
// of 101 or -1 is dropped as no reading. A percentage of 0 is a valid reading and must not be
// taken for a missing one.
TEST(SenalWiFiV2, PorcentajeDeLaLecturaDelSistema) {
  using U = plataforma::LecturaSenalWiFi::Unidad;
  struct Caso {
    plataforma::LecturaSenalWiFi lectura;
    std::optional<std::int64_t> pct;
  } casos[] = {
      {{U::dBm, -70}, 50},
      {{U::dBm, -30}, 100},
      {{U::porcentaje, 87}, 87},
      {{U::porcentaje, 0}, 0},
      {{U::porcentaje, 100}, 100},
      {{U::porcentaje, 101}, std::nullopt},
      {{U::porcentaje, -1}, std::nullopt},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.lectura.unidad)) + " " + std::to_string(c.lectura.valor));
    EXPECT_EQ(porcentajeSenalWiFi(c.lectura), c.pct);
  }
}

// A series has up to four requests. "parcial" means some were answered, "medido" all of them and
// "inconclusa" none. "no_disponible" ends the series at once: as the first result it becomes the
// state, but after one answer the state is "parcial" with two attempts.
TEST(MedirGatewayConV2, Series) {
  struct Caso {
    const char* nombre;
    std::vector<std::string> guion;
    std::string estado;
    // rafaga is the longest run of consecutive "sin_respuesta". With sin_respuesta, error,
    // sin_respuesta, sin_respuesta the total is 3, but the error breaks the run and the longest is
    // 2.
    std::int64_t intentos, respuestas, sinRespuesta, rafaga;
  } casos[] = {
      {"ok, dos sin respuesta, ok", {"ok", "sin_respuesta", "sin_respuesta", "ok"}, "parcial", 4, 2, 2, 2},
      {"todas respondidas", {"ok"}, "medido", 4, 4, 0, 0},
      {"ninguna respondida", {"sin_respuesta"}, "inconclusa", 4, 0, 4, 4},
      {"sin servicio de eco", {"no_disponible"}, "no_disponible", 1, 0, 0, 0},
      {"otra palabra corta la racha",
       {"sin_respuesta", "error", "sin_respuesta", "sin_respuesta"},
       "inconclusa",
       4,
       0,
       3,
       2},
      {"servicio perdido tras una respuesta", {"ok", "no_disponible"}, "parcial", 2, 1, 0, 0},
      {"inalcanzable", {"inalcanzable"}, "inconclusa", 4, 0, 0, 0},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    SondaGuionada sonda(c.guion);
    const GatewayV2 g = medirGatewayConV2(Contexto::raiz(), ip("192.168.1.1"), sonda.funcion());
    EXPECT_EQ(g.Estado, c.estado);
    EXPECT_EQ(g.Intentos, c.intentos);
    EXPECT_EQ(g.Respuestas, c.respuestas);
    EXPECT_EQ(g.SinRespuesta, c.sinRespuesta);
    EXPECT_EQ(g.MaxRafagaSinRespuesta, c.rafaga);
    // This check and the one on llamadas are ASSERTs because the loop below indexes both lists
    // with the same i.
    ASSERT_EQ(g.Muestras.size(), static_cast<std::size_t>(c.intentos));
    const auto llamadas = sonda.llamadas();
    ASSERT_EQ(llamadas.size(), static_cast<std::size_t>(c.intentos));
    for (std::size_t i = 0; i < llamadas.size(); ++i) {
      // The last word of the script repeats once the script runs out, so {"ok"} answers four
      // requests and min() picks the word expected for each one.
      EXPECT_EQ(g.Muestras[i].Estado, c.guion[std::min(i, c.guion.size() - 1)]);
      EXPECT_EQ(g.Muestras[i].RTTMs.has_value(), g.Muestras[i].Estado == "ok");
      EXPECT_FALSE(g.Muestras[i].MarcaUTC.esCero());
      if (i > 0) {
        EXPECT_GE(g.Muestras[i].MarcaUTC, g.Muestras[i - 1].MarcaUTC);
      }
      EXPECT_EQ(llamadas[i].ip, ip("192.168.1.1"));
      EXPECT_EQ(llamadas[i].ttl, 0);
      EXPECT_EQ(llamadas[i].carga, 32);
      EXPECT_FALSE(llamadas[i].noFragmentar);
      // Each request has its own 700 ms limit. Some of it has already passed when the probe reads
      // it, hence an upper bound without equality to 700 and a 100 ms margin below.
      EXPECT_LE(llamadas[i].restante, 700ms);
      EXPECT_GT(llamadas[i].restante, 600ms);
    }
  }
}

// Without an address the state is "sin_gateway", which sets it apart from a gateway that was asked
// and did not answer.
TEST(MedirGatewayConV2, SinDireccionNoHaceSolicitudes) {
  SondaGuionada sonda({"ok"});
  const GatewayV2 g = medirGatewayConV2(Contexto::raiz(), std::nullopt, sonda.funcion());
  EXPECT_EQ(g.Estado, "sin_gateway");
  EXPECT_EQ(g.Intentos, 0);
  EXPECT_TRUE(g.Muestras.empty());
  EXPECT_TRUE(sonda.llamadas().empty());
}

TEST(MedirGatewayConV2, PausasEntreSolicitudesYPlazo) {
  SondaGuionada sonda({"ok"});
  const auto inicio = std::chrono::steady_clock::now();
  // The result is ignored because only the elapsed time matters: the fake probe is quick, so the
  // minimum of 450 ms has to come from the pauses.
  medirGatewayConV2(Contexto::raiz(), ip("192.168.1.1"), sonda.funcion());
  EXPECT_GE(std::chrono::steady_clock::now() - inicio, 450ms) << "tres pausas de 150 ms";

  // Con 300 ms de plazo caben dos solicitudes: la segunda pausa termina con el plazo.
  SondaGuionada muda({"sin_respuesta"});
  const auto ctx = Contexto::raiz()->hijoConTiempo(300ms);
  const GatewayV2 g = medirGatewayConV2(ctx, ip("192.168.1.1"), muda.funcion());
  EXPECT_EQ(g.Intentos, 2);
  EXPECT_EQ(g.Estado, "inconclusa");

  auto cancelado = Contexto::raiz();
  cancelado->cancelar();
  // A context cancelled beforehand allows no request at all, yet the state is "inconclusa" rather
  // than "sin_gateway", since there was an address to ask.
  const GatewayV2 nada = medirGatewayConV2(cancelado, ip("192.168.1.1"), sonda.funcion());
  EXPECT_EQ(nada.Estado, "inconclusa");
  EXPECT_EQ(nada.Intentos, 0);
}

TEST(MedirEcoERPConV2, SoloDireccionesPublicas) {
  for (const auto& d : {std::optional<DireccionIP>{}, std::optional<DireccionIP>{ip("10.1.2.3")},
                        std::optional<DireccionIP>{ip("100.64.0.1")}}) {
    SondaGuionada sonda({"ok"});
    const GatewayV2 g = medirEcoERPConV2(Contexto::raiz(), d, sonda.funcion());
    EXPECT_EQ(g.Estado, "sin_destino");
    EXPECT_EQ(g.Intentos, 0);
    EXPECT_TRUE(sonda.llamadas().empty());
  }
  SondaGuionada sonda({"ok"});
  const GatewayV2 g = medirEcoERPConV2(Contexto::raiz(), ip("198.20.0.1"), sonda.funcion());
  EXPECT_EQ(g.Estado, "medido");
  EXPECT_EQ(g.Intentos, 4);
}

TEST(ResolverIPv4PublicaV2, PrimeraPublicaEnElOrdenDelResolutor) {
  struct Caso {
    const char* nombre;
    std::optional<std::vector<DireccionIP>> respuesta;
    std::optional<DireccionIP> esperado;
  } casos[] = {
      {"privada antes que pública",
       std::vector<DireccionIP>{ip("10.0.0.1"), ip("100.128.0.4"), ip("100.128.0.8")}, ip("100.128.0.4")},
      {"solo privadas", std::vector<DireccionIP>{ip("192.168.1.10"), ip("172.16.0.1")}, std::nullopt},
      {"lista vacía", std::vector<DireccionIP>{}, std::nullopt},
      {"fallo de la consulta", std::nullopt, std::nullopt},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    std::chrono::nanoseconds restante{};
    std::string nombre;
    const auto r = resolverIPv4PublicaV2(Contexto::raiz(), "erp.trovak.test",
                                         [&](const ContextoPtr& ctx, std::string_view host) {
                                           // The root context is passed in, so the limit of about
                                           // 2 s seen here is set by resolverIPv4PublicaV2 itself.
                                           // Dereferencing restante() relies on the context having
                                           // a deadline.
                                           restante = *ctx->restante();
                                           nombre = host;
                                           return c.respuesta;
                                         });
    EXPECT_EQ(r, c.esperado);
    EXPECT_EQ(nombre, "erp.trovak.test");
    EXPECT_LE(restante, 2s);
    EXPECT_GT(restante, 1900ms);
  }
  DireccionIP m(10, 0);
  // The mapped form must be reduced to its four bytes here too, both to be recognised as public
  // and to be returned as plain IPv4.
  m.insert(m.end(), {0xFF, 0xFF, 100, 128, 0, 8});
  EXPECT_EQ(resolverIPv4PublicaV2(Contexto::raiz(), "x",
                                  [&](const ContextoPtr&, std::string_view) {
                                    return std::optional<std::vector<DireccionIP>>({m});
                                  }),
            ip("100.128.0.8"));
}

// Servicios sustitutos de medirRedCon que anotan lo que se les pidió.
struct ServiciosFalsos {
  std::vector<CandidatoRed> candidatos;
  std::vector<DireccionIP> erp;
  std::atomic<int> llamadasSenal{0};
  std::chrono::nanoseconds restanteCandidatos{};
  SondaGuionada sonda{{"ok"}};

  // The callbacks capture this and write their notes in the object, so it must stay alive and in
  // place while the returned services are in use.
  ServiciosRed servicios() {
    ServiciosRed s;
    s.Candidatos = [this](const ContextoPtr& ctx) {
      restanteCandidatos = *ctx->restante();
      return candidatos;
    };
    s.SenalWiFi = [this](const ContextoPtr&) {
      ++llamadasSenal;
      return std::optional<std::int64_t>(61);
    };
    s.Sonda = sonda.funcion();
    s.Resolver = [this](const ContextoPtr&, std::string_view host) {
      EXPECT_EQ(host, "erp.trovak.test");
      return std::optional<std::vector<DireccionIP>>(erp);
    };
    s.HostERP = "erp.trovak.test";
    return s;
  }
};

TEST(MedirRedCon, CableConEcosAlGatewayYAlERP) {
  ServiciosFalsos f;
  f.candidatos = {{"cable", 1000, ip("192.168.1.1")}};
  f.erp = {ip("198.20.0.5")};
  const auto antes = ahoraUTC();
  const RedV2 r = medirRedCon(Contexto::raiz(), f.servicios());
  EXPECT_EQ(r.Tipo, "cable");
  EXPECT_EQ(r.VelocidadMbps, 1000);
  EXPECT_EQ(r.SenalPct, std::nullopt);
  EXPECT_EQ(f.llamadasSenal, 0);
  EXPECT_GE(r.MarcaUTC, antes);
  EXPECT_EQ(r.Gateway.Estado, "medido");
  EXPECT_EQ(r.EcoERP.Estado, "medido");
  EXPECT_LE(f.restanteCandidatos, 6s);
  EXPECT_GT(f.restanteCandidatos, 5s);
  // Both series share one probe, so the calls are counted by destination and not by position; no
  // order between the two series is assumed. Each comparison adds 0 or 1.
  int alGateway = 0, alERP = 0;
  for (const auto& l : f.sonda.llamadas()) {
    alGateway += l.ip == ip("192.168.1.1");
    alERP += l.ip == ip("198.20.0.5");
  }
  EXPECT_EQ(alGateway, 4);
  EXPECT_EQ(alERP, 4);
}

TEST(MedirRedCon, AmbiguaSinSenalNiGatewayYERPPrivado) {
  ServiciosFalsos f;
  f.candidatos = {{"cable", 1000, ip("192.168.1.1")}, {"wifi", 300, ip("192.168.0.1")}};
  f.erp = {ip("10.9.9.9")};
  const RedV2 r = medirRedCon(Contexto::raiz(), f.servicios());
  EXPECT_EQ(r.Tipo, "ambigua");
  EXPECT_EQ(r.VelocidadMbps, std::nullopt);
  EXPECT_EQ(r.SenalPct, std::nullopt);
  EXPECT_EQ(f.llamadasSenal, 0);
  EXPECT_EQ(r.Gateway.Estado, "sin_gateway");
  EXPECT_EQ(r.EcoERP.Estado, "sin_destino");
  EXPECT_TRUE(f.sonda.llamadas().empty());
}

TEST(MedirRedCon, WifiLeeLaSenal) {
  ServiciosFalsos f;
  f.candidatos = {{"wifi", 144, ip("192.168.0.1")}};
  // f.erp stays empty, so the resolver answers with an empty list and the ERP echo ends as
  // "sin_destino" while the signal is still read.
  const RedV2 r = medirRedCon(Contexto::raiz(), f.servicios());
  EXPECT_EQ(r.Tipo, "wifi");
  EXPECT_EQ(r.SenalPct, 61);
  EXPECT_EQ(f.llamadasSenal, 1);
  EXPECT_EQ(r.EcoERP.Estado, "sin_destino");
}

TEST(MedirRedCon, ElPlazoDelCicloCortaLasSeries) {
  ServiciosFalsos f;
  f.candidatos = {{"cable", 100, ip("192.168.1.1")}};
  f.erp = {ip("198.20.0.5")};
  const auto inicio = std::chrono::steady_clock::now();
  // The 100 ms are shorter than the 150 ms pause, so each series sends its first request and is
  // cut off while waiting. One attempt in both also shows that they overlap: run one after the
  // other, the second would start with the deadline already past and make none.
  const RedV2 r = medirRedCon(Contexto::raiz()->hijoConTiempo(100ms), f.servicios());
  EXPECT_LT(std::chrono::steady_clock::now() - inicio, 1s);
  EXPECT_EQ(r.Gateway.Intentos, 1);
  EXPECT_EQ(r.EcoERP.Intentos, 1);
}

}  // namespace
}  // namespace trovak
