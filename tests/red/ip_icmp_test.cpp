// Reglas de direcciones y de la sonda de eco; el eco real solo se prueba contra 127.0.0.1.
#include <gtest/gtest.h>

#include "red/icmp.h"
#include "red/ip.h"

namespace trovak {
namespace {

using namespace std::chrono_literals;

// leerIPv4 returns an empty optional for text it rejects, and this helper dereferences the result
// without checking. Pass it only literals that parse; malformed texts go straight to leerIPv4 in
// LecturaYEscritura.
DireccionIP ip(const char* t) { return *leerIPv4(t); }

DireccionIP mapeada(const char* t) {
  DireccionIP m(10, 0);
  m.push_back(0xFF);
  m.push_back(0xFF);
  for (auto b : ip(t)) m.push_back(b);
  return m;
}

TEST(IPv4Publica, ListaDeDirecciones) {
  struct Caso {
    const char* ip;
    bool publica;
  } casos[] = {
      {"100.128.0.8", true}, {"100.64.0.1", false},      {"100.127.255.255", false}, {"192.0.2.5", false},
      {"198.19.0.1", false}, {"198.51.100.7", false},    {"203.0.113.9", false},     {"10.1.2.3", false},
      {"172.31.0.1", false}, {"169.254.1.1", false},     {"100.128.0.1", true},      {"198.20.0.1", true},
      {"172.32.0.1", true},  {"192.168.0.1", false},     {"127.0.0.1", false},       {"0.1.2.3", false},
      {"192.0.0.8", false},  {"192.0.1.1", true},        {"223.255.255.254", true},  {"224.0.0.1", false},
      {"240.0.0.1", false},  {"255.255.255.255", false}, {"0.0.0.0", false},         {"198.17.255.255", true},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.ip);
    EXPECT_EQ(ipv4PublicaV2(ip(c.ip)), c.publica);
    EXPECT_EQ(ipv4PublicaV2(mapeada(c.ip)), c.publica) << "forma IPv4 mapeada";
  }
  // Sixteen bytes starting 20 01 lack the mapped prefix, so they must not be judged by their last
  // four bytes. The three-byte and empty addresses must also give false, without reading bytes
  // that do not exist.
  DireccionIP v6(16, 0);
  v6[0] = 0x20;
  v6[1] = 0x01;
  EXPECT_FALSE(ipv4PublicaV2(v6));
  EXPECT_FALSE(ipv4PublicaV2({8, 8, 8}));
  EXPECT_FALSE(ipv4PublicaV2({}));
}

TEST(IPv4Publica, UnicastGlobalAdmitePrivadasPeroNoBucleNiEnlaceLocal) {
  EXPECT_TRUE(ipv4UnicastGlobal(ip("192.168.1.1")));
  EXPECT_TRUE(ipv4UnicastGlobal(ip("10.0.0.1")));
  EXPECT_FALSE(ipv4UnicastGlobal(ip("127.0.0.1")));
  EXPECT_FALSE(ipv4UnicastGlobal(ip("169.254.0.1")));
  EXPECT_FALSE(ipv4UnicastGlobal(ip("0.0.0.0")));
  EXPECT_FALSE(ipv4UnicastGlobal(ip("255.255.255.255")));
  EXPECT_FALSE(ipv4UnicastGlobal(ip("239.1.1.1")));
}

TEST(IPv4Publica, LecturaYEscritura) {
  EXPECT_EQ(textoIPv4(ip("198.20.0.1")), "198.20.0.1");
  EXPECT_EQ(textoIPv4(mapeada("1.2.3.4")), "1.2.3.4");
  // Each text breaks one rule: no text, too few or too many parts, a part above 255, a leading
  // zero, an empty part, letters, and a trailing space, which is not trimmed.
  for (const char* malo :
       {"", "1.2.3", "1.2.3.4.5", "256.1.1.1", "01.2.3.4", "1..2.3", "a.b.c.d", "1.2.3.4 "}) {
    SCOPED_TRACE(malo);
    EXPECT_FALSE(leerIPv4(malo).has_value());
  }
}

// The accepted limits are a ttl from 0 to 20 and a payload from 1 to 1472 bytes. With 8 bytes of
// ICMP header and 20 of IPv4 header, 1472 fills a 1500-byte packet exactly. DireccionIP(16, 1)
// with parentheses means sixteen bytes equal to 1, whereas the braces in the last row give three
// bytes.
TEST(SondaICMPV2, PeticionesAdmitidas) {
  struct Caso {
    DireccionIP ip;
    int ttl, carga;
    bool valida;
  } casos[] = {
      {ip("127.0.0.1"), 0, 32, true},       {ip("127.0.0.1"), 20, 1472, true},
      {ip("127.0.0.1"), 21, 32, false},     {ip("127.0.0.1"), -1, 32, false},
      {ip("127.0.0.1"), 0, 1473, false},    {ip("127.0.0.1"), 0, 0, false},
      {mapeada("127.0.0.1"), 1, 1, true},   {DireccionIP(16, 1), 0, 32, false},
      {DireccionIP{1, 2, 3}, 0, 32, false},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(textoIPv4(c.ip) + " ttl " + std::to_string(c.ttl) + " carga " + std::to_string(c.carga));
    EXPECT_EQ(peticionICMPValida(c.ip, c.ttl, c.carga), c.valida);
  }
}

// The wait is the time left, rounded up to whole milliseconds and kept between 0 and 700; with no
// deadline it is 700. Rounding up turns 99.97 ms into 100 and 1 ns into 1, so 0 is left for a
// deadline that has been reached or passed.
TEST(SondaICMPV2, EsperaRedondeadaHaciaArriba) {
  struct Caso {
    std::optional<std::chrono::nanoseconds> restante;
    std::int64_t ms;
  } casos[] = {
      {std::nullopt, 700}, {5s, 700},           {700ms, 700}, {699ms + 200us, 700},
      {100ms, 100},        {100ms - 30us, 100}, {1ns, 1},     {0ns, 0},
      {-5ms, 0},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.restante ? std::to_string(c.restante->count()) + " ns" : "sin plazo");
    EXPECT_EQ(esperaEcoMs(c.restante), c.ms);
  }
}

// Type 3 depends on its code: 0 and 1 are unreachable, 4 means the packet needed fragmenting, and
// the other codes tried give the generic word. Redirects (5), echo requests (8) and echo replies
// (0) have no word at all, which differs from "error".
TEST(SondaICMPV2, PalabrasDeLosErroresICMP) {
  struct Caso {
    int tipo, codigo;
    std::optional<std::string> palabra;
  } casos[] = {
      {11, 0, "ttl_expirado"},    {11, 1, "ttl_expirado"}, {3, 0, "inalcanzable"}, {3, 1, "inalcanzable"},
      {3, 4, "demasiado_grande"}, {3, 3, "error"},         {3, 2, "error"},        {3, 13, "error"},
      {12, 0, "error"},           {5, 1, std::nullopt},    {8, 0, std::nullopt},   {0, 0, std::nullopt},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(std::to_string(c.tipo) + "/" + std::to_string(c.codigo));
    EXPECT_EQ(palabraErrorICMP(c.tipo, c.codigo), c.palabra);
  }
  // Fractions are cut, not rounded: 1999 us gives 1 and 250 us gives 0. A time of 0 is therefore a
  // valid measurement, which is why the loopback test accepts it.
  EXPECT_EQ(rttEnterosMs(1999us), 1.0);
  EXPECT_EQ(rttEnterosMs(250us), 0.0);
}

// Lo que contesta el sistema a un eco, convertido en la palabra de resultado: la ida y vuelta
// solo acompaña a la respuesta del destino y a los errores ICMP con palabra.
TEST(SondaICMPV2, ResultadoDeLaRespuestaDelSistema) {
  using C = plataforma::RespuestaEco::Clase;
  const auto ms = [](double v) { return std::optional<double>(v); };
  struct Caso {
    const char* nombre;
    plataforma::RespuestaEco respuesta;
    ResultadoICMP esperado;
  } casos[] = {
      {"respuesta del destino", {C::respuesta, 0, 0, 12'700us}, {"ok", ms(12)}},
      {"respuesta de otra dirección", {C::respuestaDeOtro, 0, 0, 3ms}, {"error", std::nullopt}},
      {"tiempo excedido", {C::errorICMP, 11, 0, 4ms}, {"ttl_expirado", ms(4)}},
      {"hace falta fragmentar", {C::errorICMP, 3, 4, 5ms}, {"demasiado_grande", ms(5)}},
      {"host inalcanzable", {C::errorICMP, 3, 1, 6ms}, {"inalcanzable", ms(6)}},
      {"problema de parámetros", {C::errorICMP, 12, 0, 7ms}, {"error", ms(7)}},
      {"error ICMP sin palabra", {C::errorICMP, 5, 0, 7ms}, {"error", std::nullopt}},
      {"demasiado grande local", {C::demasiadoGrande, 0, 0, {}}, {"demasiado_grande", std::nullopt}},
      {"inalcanzable local", {C::inalcanzable, 0, 0, {}}, {"inalcanzable", std::nullopt}},
      {"otro fallo", {C::fallo, 0, 0, {}}, {"error", std::nullopt}},
      {"sin respuesta", {C::sinRespuesta, 0, 0, {}}, {"sin_respuesta", std::nullopt}},
      {"sin socket de eco", {C::noDisponible, 0, 0, {}}, {"no_disponible", std::nullopt}},
      {"sin espera", {C::sinEspera, 0, 0, {}}, {"cancelado", std::nullopt}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    EXPECT_EQ(resultadoEco(c.respuesta), c.esperado);
  }
}

// La sonda real con parámetros fuera de rango o sin tiempo no abre nada ni envía nada.
// La dirección es la de bucle local por si acaso.
TEST(SondaICMPV2, RechazosAntesDeEnviar) {
  const auto vivo = Contexto::raiz();
  EXPECT_EQ(sondaICMPV2(vivo, ip("127.0.0.1"), 0, 1473, false).Estado, "no_disponible");
  EXPECT_EQ(sondaICMPV2(vivo, ip("127.0.0.1"), 21, 32, false).Estado, "no_disponible");
  EXPECT_EQ(sondaICMPV2(vivo, DireccionIP(16, 1), 0, 32, false).Estado, "no_disponible");
  auto cancelado = Contexto::raiz();
  cancelado->cancelar();
  EXPECT_EQ(sondaICMPV2(cancelado, ip("127.0.0.1"), 0, 32, false),
            (ResultadoICMP{"cancelado", std::nullopt}));
}

// Eco real a 127.0.0.1 (nunca sale de la máquina).
TEST(SondaICMPV2, EcoDeBucleLocal) {
  const auto ctx = Contexto::raiz();
  const auto r = sondaICMPV2(ctx, ip("127.0.0.1"), 0, 32, false);
  // Skipping returns from the test, so the checks below run only where an echo socket could be
  // opened.
  if (r.Estado == "no_disponible")
    GTEST_SKIP() << "este usuario no puede abrir sockets ICMP (ni ping ni crudo)";
  EXPECT_EQ(r.Estado, "ok");
  ASSERT_TRUE(r.RTTMs.has_value());
  EXPECT_GE(*r.RTTMs, 0);
  // Casting to an integer and back drops any fraction, so a value such as 0.4 would no longer
  // equal itself.
  EXPECT_EQ(*r.RTTMs, static_cast<double>(static_cast<std::int64_t>(*r.RTTMs))) << "ms enteros";
  // La carga máxima con no fragmentar cabe en la MTU de la interfaz de bucle local.
  EXPECT_EQ(sondaICMPV2(ctx, ip("127.0.0.1"), 1, 1472, true).Estado, "ok");
  EXPECT_EQ(sondaICMPV2(ctx, mapeada("127.0.0.1"), 0, 1, false).Estado, "ok");
}

}  // namespace
}  // namespace trovak
