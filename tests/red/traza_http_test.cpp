/*
 * Replays hand-timed HTTP connection events and checks which phases, error labels and flags end up
 * in the sample. Each table case calls the trazaHTTPV2 events in the order a connection would
 * produce them, then llenar turns them into a MuestraV2 using the start, the end, the state of the
 * cycle and the transport error. Times are milliseconds from a fixed base, so no clock or network
 * takes part in the table. Separate tests cover the rounding of intervals, the classes of error
 * and the requests that medirHTTPV2 must refuse.
 */
#include "red/traza_http.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "red/sonda_http.h"
#include "trovak/configuracion.h"

namespace trovak {
namespace {

using std::chrono::microseconds;
using std::chrono::nanoseconds;

// Arbitrary origin away from zero. The events and the start passed to llenar are both built on it,
// so expected values depend only on differences.
const InstanteHTTP kBase{std::chrono::hours(1000)};

// Instante a `ms` milisegundos (con fracción) del inicio de la muestra.
InstanteHTTP en(double ms) { return kBase + nanoseconds(static_cast<std::int64_t>(ms * 1e6 + 0.5)); }

// Conexión nueva completa: DNS 0–5, TCP 5–7, TLS 7–20, petición escrita en 20.
void conexionNueva(trazaHTTPV2& t, double tcpMs = 2) {
  // A longer TCP phase pushes back everything after it. TLS keeps its 13 ms and the request is
  // written 2 ms after TLS ends, so with tcpMs = 1000 TCP ends at 1005, TLS at 1018 and the write
  // falls at 1020.
  t.inicioDNS(en(0));
  t.finDNS(en(5), true);
  t.inicioTCP(en(5));
  t.finTCP(en(5 + tcpMs), true);
  t.inicioTLS(en(5 + tcpMs));
  t.finTLS(en(18 + tcpMs), true);
  t.conexionObtenida(false);
  t.peticionEscrita(en(20 + tcpMs), true);
}

using Opt = std::optional<double>;

// One trace with its inputs and expected sample. Cases use designated initialisers, which must
// follow the declaration order; whatever a case omits keeps its default and is still checked, so
// an unexpected phase or flag fails the test.
struct Caso {
  std::string nombre;
  std::function<void(trazaHTTPV2&)> traza;
  double fin = 60;          // t1 en ms
  std::int64_t estado = 0;  // http_status ya puesto por la sonda
  bool cicloTerminado = false;
  // The default means that the transport reported no error.
  Resultado<> error{};
  // Esperado (lo que no se da en un caso queda vacío):
  Opt dns{}, tcp{}, tls{}, espera{}, ttfb{}, descarga{};
  bool reusada = false;
  bool syn = false;
  std::int64_t intentosTCP = 0;
  std::string fase{}, tipo{};
};

// The text is irrelevant here, since the expected labels follow from the code.
Error err(CodigoError c) { return {"prueba", c}; }

TEST(LlenarTrazaHTTP, TablaDeTrazas) {
  using C = CodigoError;
  const std::vector<Caso> casos = {
      {.nombre = "conexión nueva correcta",
       .traza =
           [](trazaHTTPV2& t) {
             // The write falls at 22, so the wait is 50 - 22 = 28 and the download 60 - 50 = 10.
             // Counting the second byte event would give 33 and 5.
             conexionNueva(t);
             t.primerByteRecibido(en(50));
             t.primerByteRecibido(en(55));  // solo cuenta el primero
           },
       .fin = 60,
       .estado = 200,
       .dns = 5.0,
       .tcp = 2.0,
       .tls = 13.0,
       .espera = 28.0,
       .ttfb = 50.0,
       .descarga = 10.0,
       .intentosTCP = 1},
      {.nombre = "conexión reutilizada: sin DNS, TCP ni TLS",
       .traza =
           [](trazaHTTPV2& t) {
             // No connection events are recorded, so those phases stay empty and no TCP attempt is
             // counted. First byte is measured from the start of the sample (10.5), but the wait
             // from the write: 10.5 - 0.5 = 10.
             t.conexionObtenida(true);
             t.peticionEscrita(en(0.5), true);
             t.primerByteRecibido(en(10.5));
           },
       .fin = 12,
       .estado = 200,
       .espera = 10.0,
       .ttfb = 10.5,
       .descarga = 1.5,
       .reusada = true},
      {.nombre = "dos conexiones obtenidas: fases de conexión nulas, espera de la última",
       .traza =
           [](trazaHTTPV2& t) {
             // Obtaining a second connection discards the first byte seen at 30, so the one at 45
             // counts: wait 45 - 40 = 5, download 50 - 45 = 5. The DNS, TCP and TLS times of the
             // first connection are dropped because they no longer describe the whole request, yet
             // its TCP attempt remains counted.
             conexionNueva(t);
             t.primerByteRecibido(en(30));
             t.conexionObtenida(false);
             t.peticionEscrita(en(40), true);
             t.primerByteRecibido(en(45));
           },
       .fin = 50,
       .estado = 200,
       .espera = 5.0,
       .ttfb = 45.0,
       .descarga = 5.0,
       .intentosTCP = 1},
      {.nombre = "dos resoluciones: sin dns_ms; un handshake fallido y otro bueno: sin tls_ms",
       .traza =
           [](trazaHTTPV2& t) {
             // A phase that ran twice has no single duration, so DNS and TLS stay empty even
             // though the second try succeeded. TCP ran once and keeps its 4 - 3 = 1 ms.
             t.inicioDNS(en(0));
             t.finDNS(en(1), false);
             t.inicioDNS(en(1));
             t.finDNS(en(3), true);
             t.inicioTCP(en(3));
             t.finTCP(en(4), true);
             t.inicioTLS(en(4));
             t.finTLS(en(5), false);
             t.inicioTLS(en(5));
             t.finTLS(en(9), true);
             t.conexionObtenida(false);
             t.peticionEscrita(en(9), true);
             t.primerByteRecibido(en(19));
           },
       .fin = 20,
       .estado = 204,
       .tcp = 1.0,
       .espera = 10.0,
       .ttfb = 19.0,
       .descarga = 1.0,
       .intentosTCP = 1},
      {.nombre = "TCP de 1000 ms con un intento: SYN reenviado",
       .traza =
           [](trazaHTTPV2& t) {
             // A single attempt lasting 1000 ms falls in a range typical of a lost and resent SYN,
             // so the flag is set although the request succeeded.
             conexionNueva(t, 1000);
             t.primerByteRecibido(en(1050));
           },
       .fin = 1060,
       .estado = 200,
       .dns = 5.0,
       .tcp = 1000.0,
       .tls = 13.0,
       .espera = 30.0,
       .ttfb = 1050.0,
       .descarga = 10.0,
       .syn = true,
       .intentosTCP = 1},
      {.nombre = "TCP de 1600 ms: fuera de los rangos",
       .traza =
           [](trazaHTTPV2& t) {
             // 1600 ms is rejected while 1000 and 3450 are accepted, which shows separate ranges
             // with a gap between them. One wide range would fail here.
             conexionNueva(t, 1600);
             t.primerByteRecibido(en(1650));
           },
       .fin = 1660,
       .estado = 200,
       .dns = 5.0,
       .tcp = 1600.0,
       .tls = 13.0,
       .espera = 30.0,
       .ttfb = 1650.0,
       .descarga = 10.0,
       .intentosTCP = 1},
      {.nombre = "TCP de 849.99 ms: justo debajo del rango",
       .traza =
           [](trazaHTTPV2& t) {
             // en() rounds to whole nanoseconds, so the phase is exactly 849.99 ms and the
             // comparison with the lower limit is not blurred by floating point. The wait is 900 -
             // 869.99 = 30.01.
             conexionNueva(t, 849.99);
             t.primerByteRecibido(en(900));
           },
       .fin = 910,
       .estado = 200,
       .dns = 5.0,
       .tcp = 849.99,
       .tls = 13.0,
       .espera = 30.01,
       .ttfb = 900.0,
       .descarga = 10.0,
       .intentosTCP = 1},
      {.nombre = "TCP de 3450 ms: borde superior incluido",
       .traza =
           [](trazaHTTPV2& t) {
             // The upper limit is inclusive: changing the comparison to a strict one would clear
             // the flag here.
             conexionNueva(t, 3450);
             t.primerByteRecibido(en(3500));
           },
       .fin = 3510,
       .estado = 200,
       .dns = 5.0,
       .tcp = 3450.0,
       .tls = 13.0,
       .espera = 30.0,
       .ttfb = 3500.0,
       .descarga = 10.0,
       .syn = true,
       .intentosTCP = 1},
      {.nombre = "dos intentos TCP (una familia y otra): nunca compatible",
       .traza =
           [](trazaHTTPV2& t) {
             // The TCP time runs from the first start to the successful end, 1005 - 5 = 1000, and
             // not from the second start, which would give 750. The same 1000 ms sets the flag
             // with one attempt, but with two the delay may come from switching address, so it
             // stays clear.
             t.inicioDNS(en(0));
             t.finDNS(en(5), true);
             t.inicioTCP(en(5));
             t.inicioTCP(en(255));
             t.finTCP(en(1005), true);
             t.conexionObtenida(false);
             t.peticionEscrita(en(1010), true);
             t.primerByteRecibido(en(1020));
           },
       .fin = 1030,
       .estado = 200,
       .dns = 5.0,
       .tcp = 1000.0,
       .espera = 10.0,
       .ttfb = 1020.0,
       .descarga = 10.0,
       .intentosTCP = 2},
      {.nombre = "ciclo terminado con error: cancelado, sin SYN compatible",
       .traza = [](trazaHTTPV2& t) { conexionNueva(t, 1000); },
       .fin = 2000,
       .cicloTerminado = true,
       .error = err(C::plazo),
       .dns = 5.0,
       .tcp = 1000.0,
       .tls = 13.0,
       .intentosTCP = 1,
       .fase = "cancelado",
       .tipo = "cancelado"},
      {.nombre = "respuesta llegada y cuerpo cortado: descarga",
       .traza =
           [](trazaHTTPV2& t) {
             // The first byte arrived, so the wait (30 - 22 = 8) is kept. The download stays empty
             // because the body never finished; the 10 ms up to the end would look like a
             // completed transfer.
             conexionNueva(t);
             t.primerByteRecibido(en(30));
           },
       .fin = 40,
       .estado = 200,
       .error = err(C::finInesperado),
       .dns = 5.0,
       .tcp = 2.0,
       .tls = 13.0,
       .espera = 8.0,
       .ttfb = 30.0,
       .intentosTCP = 1,
       .fase = "descarga",
       .tipo = "conexion"},
      {.nombre = "nombre no resuelto: dns, sin dns_ms",
       .traza =
           [](trazaHTTPV2& t) {
             // A failed resolution names the phase but leaves no duration, so a failure time is
             // not mistaken for a normal lookup.
             t.inicioDNS(en(0));
             t.finDNS(en(3), false);
           },
       .fin = 4,
       .error = err(C::resolucion),
       .fase = "dns",
       .tipo = "conexion"},
      {.nombre = "resolución sin terminar al vencer el plazo: dns, timeout",
       .traza = [](trazaHTTPV2& t) { t.inicioDNS(en(0)); },
       .fin = 5000,
       .error = err(C::plazo),
       .fase = "dns",
       .tipo = "timeout"},
      {.nombre = "intento TCP sin éxito: tcp",
       .traza =
           [](trazaHTTPV2& t) {
             // The failed attempt is counted but gives no TCP time. The resolution that finished
             // earlier keeps its 1 ms, and the deadline code makes the type "timeout".
             t.inicioDNS(en(0));
             t.finDNS(en(1), true);
             t.inicioTCP(en(1));
             t.finTCP(en(5001), false);
           },
       .fin = 5001,
       .error = err(C::plazo),
       .dns = 1.0,
       .intentosTCP = 1,
       .fase = "tcp",
       .tipo = "timeout"},
      {.nombre = "certificado rechazado: tls, certificado",
       .traza =
           [](trazaHTTPV2& t) {
             // Phase and type come from different sources: the failed handshake gives "tls" and
             // the error code gives "certificado".
             t.inicioDNS(en(0));
             t.finDNS(en(1), true);
             t.inicioTCP(en(1));
             t.finTCP(en(2), true);
             t.inicioTLS(en(2));
             t.finTLS(en(6), false);
           },
       .fin = 6,
       .error = err(C::certificado),
       .dns = 1.0,
       .tcp = 1.0,
       .intentosTCP = 1,
       .fase = "tls",
       .tipo = "certificado"},
      {.nombre = "conexión lista sin respuesta: espera",
       .traza = [](trazaHTTPV2& t) { conexionNueva(t); },
       .fin = 5030,
       .error = err(C::plazo),
       .dns = 5.0,
       .tcp = 2.0,
       .tls = 13.0,
       .intentosTCP = 1,
       .fase = "espera",
       .tipo = "timeout"},
      {.nombre = "conexión reutilizada cerrada sin respuesta: espera, conexion",
       .traza =
           [](trazaHTTPV2& t) {
             // The connection already existed, so a failure before the first byte belongs to the
             // wait and not to a connection phase.
             t.conexionObtenida(true);
             t.peticionEscrita(en(1), true);
           },
       .fin = 3,
       .error = err(C::interno),
       .reusada = true,
       .fase = "espera",
       .tipo = "conexion"},
      {.nombre = "nada observado: conexion",
       .traza = [](trazaHTTPV2&) {},
       .fin = 1,
       .error = err(C::interno),
       .fase = "conexion",
       .tipo = "conexion"},
      {.nombre = "404 sin error de transporte: la sonda pone http; llenar deja la descarga",
       .traza =
           [](trazaHTTPV2& t) {
             // An HTTP error status is not a transport error: llenar measures the whole exchange
             // and leaves both error labels empty.
             conexionNueva(t);
             t.primerByteRecibido(en(30));
           },
       .fin = 31,
       .estado = 404,
       .dns = 5.0,
       .tcp = 2.0,
       .tls = 13.0,
       .espera = 8.0,
       .ttfb = 30.0,
       .descarga = 1.0,
       .intentosTCP = 1},
  };
  // A fresh trace and sample for each case, since the trace accumulates events and attempts.
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    trazaHTTPV2 t;
    c.traza(t);
    MuestraV2 m;
    m.HTTPStatus = c.estado;
    // A finished cycle takes precedence over the error itself: the cancelled case passes a
    // deadline code, yet expects "cancelado" instead of "timeout" and no SYN flag despite its 1000
    // ms of TCP.
    t.llenar(m, kBase, en(c.fin), c.cicloTerminado, c.error);
    EXPECT_EQ(m.DNSMs, c.dns);
    EXPECT_EQ(m.TCPMs, c.tcp);
    EXPECT_EQ(m.TLSMs, c.tls);
    EXPECT_EQ(m.EsperaMs, c.espera);
    EXPECT_EQ(m.TTFBMs, c.ttfb);
    EXPECT_EQ(m.DescargaMs, c.descarga);
    // Exact comparison of doubles works because the expected values have at most two decimals, the
    // same precision the intervals are rounded to.
    EXPECT_EQ(m.TotalMs, Opt(c.fin));
    EXPECT_EQ(m.Reusada, c.reusada);
    EXPECT_EQ(m.SYNCompatible, c.syn);
    EXPECT_EQ(m.IntentosTCP, c.intentosTCP);
    EXPECT_EQ(m.FaseError, c.fase);
    EXPECT_EQ(m.TipoError, c.tipo);
    EXPECT_FALSE(m.OK);  // el éxito lo decide la sonda según el estado HTTP
  }
}

// Halves round up: 12'345'000 ns is 12.345 ms and gives 12.35, while one nanosecond less gives
// 12.34. An end before the start yields no value, even by 1 ns, whereas equal instants give a
// valid 0.
TEST(IntervaloHTTPV2, RedondeaADosDecimalesYRechazaFinAnterior) {
  struct C {
    std::int64_t ns;
    Opt esperado;
  };
  for (const C& c : std::vector<C>{{12'345'000, 12.35},
                                   {12'344'999, 12.34},
                                   {5'000, 0.01},
                                   {4'999, 0.0},
                                   {0, 0.0},
                                   {1'000'000'000, 1000.0},
                                   {-1, std::nullopt}}) {
    SCOPED_TRACE(c.ns);
    EXPECT_EQ(intervaloHTTPV2(kBase, kBase + nanoseconds(c.ns)), c.esperado);
  }
  // Either end may be missing when an event never happened; the interval is then empty, not zero.
  EXPECT_EQ(intervaloHTTPV2(std::nullopt, kBase), std::nullopt);
  EXPECT_EQ(intervaloHTTPV2(kBase, std::nullopt), std::nullopt);
}

// Only the certificate and the deadline have a class of their own. A cancelled code also maps to
// "conexion" here; the "cancelado" label in the table above comes from the finished cycle, not
// from this function.
TEST(TipoErrorHTTPV2, ClasePorOrigen) {
  using C = CodigoError;
  EXPECT_EQ(tipoErrorHTTPV2({"", C::certificado}), "certificado");
  EXPECT_EQ(tipoErrorHTTPV2({"", C::plazo}), "timeout");
  EXPECT_EQ(tipoErrorHTTPV2({"", C::resolucion}), "conexion");
  EXPECT_EQ(tipoErrorHTTPV2({"", C::finInesperado}), "conexion");
  EXPECT_EQ(tipoErrorHTTPV2({"", C::interno}), "conexion");
  EXPECT_EQ(tipoErrorHTTPV2({"", C::cancelado}), "conexion");
  EXPECT_EQ(tipoErrorHTTPV2({"", C::cerrado}), "conexion");
}

// Sin cliente no se hace ninguna petición: una muestra aceptada queda "interno" y una
// rechazada sale antes con su motivo y solo ciclo, instantes y total 0.
TEST(MedirHTTPV2, RechazaDestinosYModosFueraDeLaTabla) {
  const auto ctx = Contexto::raiz();
  const auto& d = destinosV2();
  struct C {
    std::string id, url, modo, fase;
  };
  // Identifier and address must belong to the same row and match exactly: a known address under
  // another identifier, a different host, a change of case or an added query is refused. Each
  // rejected row has a single fault, so the order in which mode and destination are checked is not
  // fixed here.
  for (const C& c :
       std::vector<C>{{d[0].ID, d[0].URL, "nueva", "interno"},
                      {d[0].ID, d[0].URL, "reutilizada", "interno"},
                      {d[2].ID, d[2].URL, "Nueva", "modo_no_permitido"},
                      {d[3].ID, d[3].URL, "", "modo_no_permitido"},
                      {d[0].ID, d[1].URL, "nueva", "destino_no_permitido"},
                      {"erp", "https://otro.trovak.test/v4/web/index.php", "nueva", "destino_no_permitido"},
                      {"ERP", d[0].URL, "nueva", "destino_no_permitido"},
                      {d[1].ID, d[1].URL + "?x", "nueva", "destino_no_permitido"}}) {
    SCOPED_TRACE(c.id + " " + c.url + " " + c.modo);
    // The cycle number 7 is arbitrary; it must come back even in a refused sample.
    const MuestraV2 m = medirHTTPV2(ctx, nullptr, c.id, c.url, 7, c.modo);
    EXPECT_EQ(m.FaseError, c.fase);
    EXPECT_EQ(m.Ciclo, 7);
    EXPECT_FALSE(m.OK);
    EXPECT_TRUE(m.TipoError.empty());
    EXPECT_FALSE(m.InicioUTC.esCero());
    // Fatal, because the value is dereferenced below.
    ASSERT_TRUE(m.TotalMs.has_value());
    if (c.fase == "interno") {
      EXPECT_EQ(m.Destino, c.id);
      EXPECT_EQ(m.Modo, c.modo);
    } else {
      // A refused request measures nothing, so both instants must be the same one and not two
      // separate readings of the clock.
      EXPECT_EQ(m.FinUTC, m.InicioUTC);
      EXPECT_EQ(*m.TotalMs, 0.0);
      // The refused identifier and mode are not copied into the sample, so arbitrary input does
      // not reach a report through it.
      EXPECT_TRUE(m.Destino.empty());
      EXPECT_TRUE(m.Modo.empty());
    }
  }
}

}  // namespace
}  // namespace trovak
