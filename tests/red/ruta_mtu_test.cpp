// Recorrido de ruta y búsqueda de MTU con sondas sustitutas.
#include <gtest/gtest.h>

#include "red/ip.h"
#include "red/ruta_mtu.h"
#include "sustitutos_red.h"

namespace trovak {
namespace {

using namespace std::chrono_literals;
using pruebas::SondaGuionada;

// It has to be a public address: the tests that go through the resolver expect a private one to
// produce no probes at all.
const DireccionIP kERP = *leerIPv4("198.20.0.5");

TEST(MedirRutaConV2, Secuencias) {
  const std::string te = "ttl_expirado", sr = "sin_respuesta";
  struct Caso {
    const char* nombre;
    // Reply of each successive probe. Once the script runs out its last entry repeats, so {te}
    // alone stands for a route where every hop is a router.
    std::vector<std::string> guion;
    // Expected number of hops, which shows where the walk stops. Five silent hops in a row end it:
    // 1 + 5 = 6. With four silent hops and then a router the count starts again and the walk
    // reaches hop 7. Without any stop it ends at 20.
    std::size_t saltos;
    std::string estado;
    bool llego;
  } casos[] = {
      {"dos routers y el destino", {te, te, "ok"}, 3, "completa", true},
      {"cinco mudos seguidos", {te, sr, sr, sr, sr, sr}, 6, "inconclusa", false},
      {"la cuenta de mudos se reinicia", {te, sr, sr, sr, sr, te, "ok"}, 7, "completa", true},
      {"primer salto inalcanzable", {"inalcanzable"}, 1, "inconclusa", false},
      {"sin servicio de eco", {"no_disponible"}, 1, "no_disponible", false},
      {"demasiado grande", {te, "demasiado_grande"}, 2, "inconclusa", false},
      {"cancelado", {te, "cancelado"}, 2, "inconclusa", false},
      {"respuesta de otra dirección", {te, "error"}, 2, "inconclusa", false},
      {"veinte routers", {te}, 20, "inconclusa", false},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    SondaGuionada sonda(c.guion);
    const RutaV2 r = medirRutaConV2(Contexto::raiz(), kERP, sonda.funcion());
    EXPECT_EQ(r.Estado, c.estado);
    EXPECT_EQ(r.LlegoDestino, c.llego);
    ASSERT_EQ(r.Saltos.size(), c.saltos);
    const auto llamadas = sonda.llamadas();
    for (std::size_t i = 0; i < r.Saltos.size(); ++i) {
      EXPECT_EQ(r.Saltos[i].Numero, static_cast<std::int64_t>(i + 1));
      // The index is clamped to the last script entry, the same repetition the scripted probe
      // applies.
      EXPECT_EQ(r.Saltos[i].Estado, c.guion[std::min(i, c.guion.size() - 1)]);
      EXPECT_EQ(llamadas[i].ttl, static_cast<int>(i + 1));
      EXPECT_EQ(llamadas[i].carga, 32);
      EXPECT_FALSE(llamadas[i].noFragmentar);
      EXPECT_EQ(llamadas[i].ip, kERP);
      // Each probe gets its own limit of 450 ms; the lower bound of 350 checks that the time is
      // not shared out among hops.
      EXPECT_LE(llamadas[i].restante, 450ms);
      EXPECT_GT(llamadas[i].restante, 350ms);
    }
    // Only a reply from a router or from the destination carries a round-trip time; silence and
    // errors leave it empty.
    EXPECT_EQ(r.Saltos.back().RTTMs.has_value(),
              r.Saltos.back().Estado == "ok" || r.Saltos.back().Estado == te);
  }
}

TEST(MedirRutaConV2, SinDestinoOContextoTerminado) {
  SondaGuionada sonda({"ok"});
  // With no destination the result still carries a time mark, so it can be told when the attempt
  // was made.
  const RutaV2 r = medirRutaConV2(Contexto::raiz(), std::nullopt, sonda.funcion());
  EXPECT_EQ(r.Estado, "inconclusa");
  EXPECT_FALSE(r.MarcaUTC.esCero());
  EXPECT_TRUE(r.Saltos.empty());
  auto fin = Contexto::raiz();
  // A context cancelled beforehand must stop the walk before its first probe, hence no calls
  // recorded at the end.
  fin->cancelar();
  EXPECT_TRUE(medirRutaConV2(fin, kERP, sonda.funcion()).Saltos.empty());
  EXPECT_TRUE(sonda.llamadas().empty());
}

TEST(MedirMTUConV2, Secuencias) {
  const std::string sr = "sin_respuesta", dg = "demasiado_grande";
  struct Caso {
    const char* nombre;
    std::vector<std::string> guion;
    std::size_t sondas;
    // `min` is the largest size that got through and `max` the size refused as too big. With {ok,
    // ok, dg} 1280 passes and 1460 is refused, so the search ends at three probes. Silence proves
    // nothing: it neither sets `max` nor stops the search, while a lost service stops it but keeps
    // the `min` already confirmed.
    std::optional<std::int64_t> min, max;
    std::string estado;
  } casos[] = {
      {"enlace de 1280", {"ok", "ok", dg}, 3, 1280, 1460, "estimacion"},
      {"todo pasa", {"ok"}, 4, 1500, std::nullopt, "estimacion"},
      {"perdidas sueltas", {sr, "ok", sr, sr}, 4, 1280, std::nullopt, "estimacion"},
      {"todo mudo", {sr}, 4, std::nullopt, std::nullopt, "inconclusa"},
      {"sin servicio de eco", {"no_disponible"}, 1, std::nullopt, std::nullopt, "no_disponible"},
      {"servicio perdido tras una respuesta", {"ok", "no_disponible"}, 2, 576, std::nullopt, "no_disponible"},
      {"grande al primer tamaño", {dg}, 1, std::nullopt, 576, "inconclusa"},
      {"inalcanzable no corta la búsqueda",
       {"inalcanzable", "ok", "ok", "ok"},
       4,
       1500,
       std::nullopt,
       "estimacion"},
  };
  const int tamanos[] = {576, 1280, 1460, 1500};
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    SondaGuionada sonda(c.guion);
    const MTUV2 m = medirMTUConV2(Contexto::raiz(), kERP, sonda.funcion());
    EXPECT_EQ(m.Estado, c.estado);
    EXPECT_EQ(m.MinConfirmadoBytes, c.min);
    EXPECT_EQ(m.MaxExcluidoBytes, c.max);
    ASSERT_EQ(m.Sondas.size(), c.sondas);
    const auto llamadas = sonda.llamadas();
    for (std::size_t i = 0; i < c.sondas; ++i) {
      EXPECT_EQ(m.Sondas[i].TamanoBytes, tamanos[i]);
      EXPECT_EQ(m.Sondas[i].Estado, c.guion[std::min(i, c.guion.size() - 1)]);
      // Sizes count the whole IPv4 packet, so the payload leaves out 20 bytes of IP header and 8
      // of ICMP: 1500 − 28 = 1472.
      EXPECT_EQ(llamadas[i].carga, tamanos[i] - 28);
      EXPECT_EQ(llamadas[i].ttl, 0);
      // Without this flag a router could split the packet, and an oversized one would seem to fit.
      EXPECT_TRUE(llamadas[i].noFragmentar);
      EXPECT_LE(llamadas[i].restante, 700ms);
      EXPECT_GT(llamadas[i].restante, 600ms);
    }
  }
}

// Servicios con un resolutor fijo para las funciones externas.
ServiciosRed servicios(std::vector<DireccionIP> erp, SondaGuionada& sonda,
                       std::chrono::nanoseconds* restante) {
  // The address list is copied into the resolver, but `sonda` and `restante` are referred to, so
  // both must outlive the returned services. Each resolution overwrites `restante`.
  ServiciosRed s;
  s.Sonda = sonda.funcion();
  s.HostERP = "erp.trovak.test";
  s.Resolver = [erp, restante](const ContextoPtr& ctx, std::string_view) {
    *restante = *ctx->restante();
    return std::optional<std::vector<DireccionIP>>(erp);
  };
  return s;
}

TEST(MedirRutaYMTU, DestinoPrivadoNoSondea) {
  SondaGuionada sonda({"ok"});
  std::chrono::nanoseconds restante{};
  // The name resolves, but only to a private address, so neither measurement may send a probe.
  const auto s = servicios({*leerIPv4("192.168.7.7")}, sonda, &restante);
  const RutaV2 r = medirRutaV2(Contexto::raiz(), s);
  EXPECT_EQ(r.Estado, "inconclusa");
  EXPECT_TRUE(r.Saltos.empty());
  const MTUV2 m = medirMTUV2(Contexto::raiz(), s);
  EXPECT_EQ(m.Estado, "inconclusa");
  EXPECT_TRUE(m.Sondas.empty());
  EXPECT_TRUE(sonda.llamadas().empty());
}

TEST(MedirRutaYMTU, PlazosAnidados) {
  SondaGuionada sonda({"ok"});
  std::chrono::nanoseconds restante{};
  const auto s = servicios({kERP}, sonda, &restante);
  EXPECT_EQ(medirRutaV2(Contexto::raiz(), s).Estado, "completa");
  // Has to be checked before medirMTUV2 runs, because its own resolution writes over the same
  // variable.
  EXPECT_LE(restante, 2s) << "la resolución tiene 2 s dentro de los 8 s del recorrido";
  EXPECT_EQ(medirMTUV2(Contexto::raiz(), s).Estado, "estimacion");
  EXPECT_EQ(sonda.llamadas().front().ip, kERP);

  // Con el plazo de la corrida casi vencido, la sonda recibe solo lo que queda.
  SondaGuionada corta({"ttl_expirado"});
  const auto s2 = servicios({kERP}, corta, &restante);
  // The child context leaves 100 ms, less than the 450 ms a hop normally gets, so the smaller
  // limit must win.
  const RutaV2 r = medirRutaV2(Contexto::raiz()->hijoConTiempo(100ms), s2);
  EXPECT_EQ(r.Estado, "inconclusa");
  ASSERT_FALSE(corta.llamadas().empty());
  EXPECT_LE(corta.llamadas().front().restante, 100ms);
}

}  // namespace
}  // namespace trovak
