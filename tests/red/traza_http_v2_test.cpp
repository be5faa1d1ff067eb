/*
 * Exercises the request trace with the V2 instant and error types: rows of events at hand-picked
 * instants go through trazaHTTPV2, and llenar turns them into times, flags and error labels in a
 * MuestraV2. The events of a row are recorded before llenar runs, and the status is already in the
 * sample by then. The remaining tests call the interval and label helpers directly, and
 * medirHTTPV2 with a null client, which ends without a request.
 */
#include "red/traza_http_v2.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "red/sonda_http_v2.h"
#include "trovak/configuracion.h"

namespace trovak {
namespace {

using std::chrono::microseconds;
using std::chrono::nanoseconds;

// Also the start given to llenar, so the argument of en is directly a ttfb or a total.
const InstanteHTTPV2 kBase{std::chrono::hours(1000)};

// Instante a `ms` milisegundos (con fracción) del inicio de la muestra.
InstanteHTTPV2 en(double ms) { return kBase + nanoseconds(static_cast<std::int64_t>(ms * 1e6 + 0.5)); }

// Conexión nueva completa: DNS 0–5, TCP 5–7, TLS 7–20, petición escrita en 20.
void conexionNueva(trazaHTTPV2& t, double tcpMs = 2) {
  t.inicioDNS(en(0));
  t.finDNS(en(5), true);
  t.inicioTCP(en(5));
  t.finTCP(en(5 + tcpMs), true);
  // tcpMs shifts everything from here on. By default TLS runs from 7 to 20 and the request is
  // written at 22, the point from which the rows count the wait.
  t.inicioTLS(en(5 + tcpMs));
  t.finTLS(en(18 + tcpMs), true);
  t.conexionObtenida(false);
  t.peticionEscrita(en(20 + tcpMs), true);
}

using Opt = std::optional<double>;

// Rows fill this by position, so the order of the members is part of the table: two neighbouring
// times swapped would still compile and only show up as failed comparisons. A {} in a time means
// that it must be left empty, not that it is ignored.
struct Caso {
  std::string nombre;
  std::function<void(trazaHTTPV2&)> traza;
  double fin = 60;          // t1 en ms
  std::int64_t estado = 0;  // http_status ya puesto por la sonda
  bool cicloTerminado = false;
  std::optional<ErrorHTTPV2> error;
  // Esperado:
  Opt dns, tcp, tls, espera, ttfb, descarga;
  bool reusada = false;
  bool syn = false;
  std::int64_t intentosTCP = 0;
  std::string fase, tipo;
};

ErrorHTTPV2 err(ErrorHTTPV2::Clase c) { return {c, "prueba"}; }

TEST(LlenarTrazaHTTPV2, TablaDeTrazas) {
  using C = ErrorHTTPV2::Clase;
  const std::vector<Caso> casos = {
      {"conexión nueva correcta",
       [](trazaHTTPV2& t) {
         // Wait 50 - 22 = 28, ttfb 50 and download 60 - 50 = 10.
         conexionNueva(t);
         t.primerByteRecibido(en(50));
         t.primerByteRecibido(en(55));  // solo cuenta el primero
       },
       60, 200, false, std::nullopt, 5.0, 2.0, 13.0, 28.0, 50.0, 10.0, false, false, 1, "", ""},
      {"conexión reutilizada: sin DNS, TCP ni TLS",
       [](trazaHTTPV2& t) {
         t.conexionObtenida(true);
         t.peticionEscrita(en(0.5), true);
         t.primerByteRecibido(en(10.5));
       },
       12,
       200,
       false,
       std::nullopt,
       {},
       {},
       {},
       10.0,
       10.5,
       1.5,
       true,
       false,
       0,
       "",
       ""},
      {"dos conexiones obtenidas: fases de conexión nulas, espera de la última",
       [](trazaHTTPV2& t) {
         conexionNueva(t);
         t.primerByteRecibido(en(30));
         // This new connection makes the next byte count again, so ttfb goes from 30 to 45. The
         // wait uses the request written at 40, not the one at 22.
         t.conexionObtenida(false);
         t.peticionEscrita(en(40), true);
         t.primerByteRecibido(en(45));
       },
       50,
       200,
       false,
       std::nullopt,
       {},
       {},
       {},
       5.0,
       45.0,
       5.0,
       false,
       false,
       1,
       "",
       ""},
      {"dos resoluciones: sin dns_ms; un handshake fallido y otro bueno: sin tls_ms",
       [](trazaHTTPV2& t) {
         t.inicioDNS(en(0));
         t.finDNS(en(1), false);
         // The second resolution succeeds in 2 ms, but having two is enough to leave dns empty.
         // The same goes for the two handshakes below, while the single TCP attempt still gives 4
         // - 3 = 1.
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
       20,
       204,
       false,
       std::nullopt,
       {},
       1.0,
       {},
       10.0,
       19.0,
       1.0,
       false,
       false,
       1,
       "",
       ""},
      {"TCP de 1000 ms con un intento: SYN reenviado",
       [](trazaHTTPV2& t) {
         // The request goes out at 20 + 1000 = 1020, so the byte at 1050 gives a wait of 30. A
         // single attempt of this length sets syn.
         conexionNueva(t, 1000);
         t.primerByteRecibido(en(1050));
       },
       1060, 200, false, std::nullopt, 5.0, 1000.0, 13.0, 30.0, 1050.0, 10.0, false, true, 1, "", ""},
      {"TCP de 1600 ms: fuera de los rangos",
       [](trazaHTTPV2& t) {
         // Longer than the row above but without the flag: the accepted lengths form separate
         // ranges and 1600 falls in a gap between them, since 3450 is accepted again further down.
         conexionNueva(t, 1600);
         t.primerByteRecibido(en(1650));
       },
       1660, 200, false, std::nullopt, 5.0, 1600.0, 13.0, 30.0, 1650.0, 10.0, false, false, 1, "", ""},
      {"TCP de 849.99 ms: justo debajo del rango",
       [](trazaHTTPV2& t) {
         conexionNueva(t, 849.99);
         t.primerByteRecibido(en(900));
       },
       910, 200, false, std::nullopt, 5.0, 849.99, 13.0, 30.01, 900.0, 10.0, false, false, 1, "", ""},
      {"TCP de 3450 ms: borde superior incluido",
       [](trazaHTTPV2& t) {
         // The request is written at 3470 and the byte at 3500 gives a wait of 30. A strict
         // comparison at the upper limit would turn syn off here.
         conexionNueva(t, 3450);
         t.primerByteRecibido(en(3500));
       },
       3510, 200, false, std::nullopt, 5.0, 3450.0, 13.0, 30.0, 3500.0, 10.0, false, true, 1, "", ""},
      {"dos intentos TCP (una familia y otra): nunca compatible",
       [](trazaHTTPV2& t) {
         t.inicioDNS(en(0));
         t.finDNS(en(5), true);
         t.inicioTCP(en(5));
         t.inicioTCP(en(255));
         t.finTCP(en(1005), true);
         t.conexionObtenida(false);
         t.peticionEscrita(en(1010), true);
         t.primerByteRecibido(en(1020));
       },
       1030,
       200,
       false,
       std::nullopt,
       5.0,
       1000.0,
       {},
       10.0,
       1020.0,
       10.0,
       false,
       false,
       2,
       "",
       ""},
      {"ciclo terminado con error: cancelado, sin SYN compatible",
       [](trazaHTTPV2& t) { conexionNueva(t, 1000); },
       2000,
       0,
       true,
       err(C::plazo),
       5.0,
       1000.0,
       13.0,
       {},
       {},
       {},
       false,
       false,
       1,
       "cancelado",
       "cancelado"},
      {"respuesta llegada y cuerpo cortado: descarga",
       [](trazaHTTPV2& t) {
         conexionNueva(t);
         t.primerByteRecibido(en(30));
       },
       40,
       200,
       false,
       err(C::finInesperado),
       5.0,
       2.0,
       13.0,
       8.0,
       30.0,
       {},
       false,
       false,
       1,
       "descarga",
       "conexion"},
      {"nombre no resuelto: dns, sin dns_ms",
       [](trazaHTTPV2& t) {
         t.inicioDNS(en(0));
         // The resolution did end, at 3, but without success, so dns stays empty and the phase
         // does not move on.
         t.finDNS(en(3), false);
       },
       4,
       0,
       false,
       err(C::resolucion),
       {},
       {},
       {},
       {},
       {},
       {},
       false,
       false,
       0,
       "dns",
       "conexion"},
      {"resolución sin terminar al vencer el plazo: dns, timeout",
       [](trazaHTTPV2& t) { t.inicioDNS(en(0)); },
       5000,
       0,
       false,
       err(C::plazo),
       {},
       {},
       {},
       {},
       {},
       {},
       false,
       false,
       0,
       "dns",
       "timeout"},
      {"intento TCP sin éxito: tcp",
       [](trazaHTTPV2& t) {
         t.inicioDNS(en(0));
         t.finDNS(en(1), true);
         t.inicioTCP(en(1));
         // A failed attempt counts in intentosTCP but gives no tcp time, although both its ends
         // are known.
         t.finTCP(en(5001), false);
       },
       5001,
       0,
       false,
       err(C::plazo),
       1.0,
       {},
       {},
       {},
       {},
       {},
       false,
       false,
       1,
       "tcp",
       "timeout"},
      {"certificado rechazado: tls, certificado",
       [](trazaHTTPV2& t) {
         t.inicioDNS(en(0));
         t.finDNS(en(1), true);
         t.inicioTCP(en(1));
         t.finTCP(en(2), true);
         t.inicioTLS(en(2));
         // TCP ended well, so its 1 ms is kept; the failed handshake gives no time but places the
         // error in tls.
         t.finTLS(en(6), false);
       },
       6,
       0,
       false,
       err(C::certificado),
       1.0,
       1.0,
       {},
       {},
       {},
       {},
       false,
       false,
       1,
       "tls",
       "certificado"},
      {"conexión lista sin respuesta: espera",
       [](trazaHTTPV2& t) { conexionNueva(t); },
       5030,
       0,
       false,
       err(C::plazo),
       5.0,
       2.0,
       13.0,
       {},
       {},
       {},
       false,
       false,
       1,
       "espera",
       "timeout"},
      {"conexión reutilizada cerrada sin respuesta: espera, conexion",
       [](trazaHTTPV2& t) {
         // Having the connection moves the phase to espera even without TCP events, and reusada is
         // kept in a failed sample.
         t.conexionObtenida(true);
         t.peticionEscrita(en(1), true);
       },
       3,
       0,
       false,
       err(C::otra),
       {},
       {},
       {},
       {},
       {},
       {},
       true,
       false,
       0,
       "espera",
       "conexion"},
      {"nada observado: conexion",
       [](trazaHTTPV2&) {},
       1,
       0,
       false,
       err(C::otra),
       {},
       {},
       {},
       {},
       {},
       {},
       false,
       false,
       0,
       "conexion",
       "conexion"},
      {"404 sin error de transporte: la sonda pone http; llenar deja la descarga",
       [](trazaHTTPV2& t) {
         // A 404 is a complete response for the trace: with no error passed, both labels stay
         // empty and the download is 31 - 30 = 1.
         conexionNueva(t);
         t.primerByteRecibido(en(30));
       },
       31, 404, false, std::nullopt, 5.0, 2.0, 13.0, 8.0, 30.0, 1.0, false, false, 1, "", ""},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    trazaHTTPV2 t;
    c.traza(t);
    MuestraV2 m;
    m.HTTPStatus = c.estado;
    t.llenar(m, kBase, en(c.fin), c.cicloTerminado, c.error);
    EXPECT_EQ(m.DNSMs, c.dns);
    EXPECT_EQ(m.TCPMs, c.tcp);
    EXPECT_EQ(m.TLSMs, c.tls);
    EXPECT_EQ(m.EsperaMs, c.espera);
    EXPECT_EQ(m.TTFBMs, c.ttfb);
    EXPECT_EQ(m.DescargaMs, c.descarga);
    // The total is expected in every row, also in those that end in error.
    EXPECT_EQ(m.TotalMs, Opt(c.fin));
    EXPECT_EQ(m.Reusada, c.reusada);
    EXPECT_EQ(m.SYNCompatible, c.syn);
    EXPECT_EQ(m.IntentosTCP, c.intentosTCP);
    EXPECT_EQ(m.FaseError, c.fase);
    EXPECT_EQ(m.TipoError, c.tipo);
    EXPECT_FALSE(m.OK);  // el éxito lo decide la sonda según el estado HTTP
  }
}

TEST(IntervaloHTTPV2, RedondeaADosDecimalesYRechazaFinAnterior) {
  struct C {
    std::int64_t ns;
    Opt esperado;
  };
  // 5'000 ns is 0.005 ms and rounds up to 0.01, while one nanosecond less rounds down to 0.0. The
  // -1 tells an end before the start, which has no value, from an empty interval, which is 0.0.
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
  // A phase with only one of its two instants has no duration.
  EXPECT_EQ(intervaloHTTPV2(std::nullopt, kBase), std::nullopt);
  EXPECT_EQ(intervaloHTTPV2(kBase, std::nullopt), std::nullopt);
}

TEST(TipoErrorHTTPV2, ClasePorOrigen) {
  using C = ErrorHTTPV2::Clase;
  // Only the certificate and the deadline have a label of their own; the other three classes share
  // "conexion".
  EXPECT_EQ(tipoErrorHTTPV2({C::certificado, ""}), "certificado");
  EXPECT_EQ(tipoErrorHTTPV2({C::plazo, ""}), "timeout");
  EXPECT_EQ(tipoErrorHTTPV2({C::resolucion, ""}), "conexion");
  EXPECT_EQ(tipoErrorHTTPV2({C::finInesperado, ""}), "conexion");
  EXPECT_EQ(tipoErrorHTTPV2({C::otra, ""}), "conexion");
}

// Sin cliente no se hace ninguna petición: una muestra aceptada queda "interno" y una
// rechazada sale antes con su motivo y solo ciclo, instantes y total 0.
TEST(MedirHTTPV2, RechazaDestinosYModosFueraDeLaTabla) {
  const auto ctx = Contexto::raiz();
  const auto& d = destinosV2();
  struct C {
    std::string id, url, modo, fase;
  };
  // The accepted rows take ID and URL from the same entry of the destination table. The rejected
  // ones change the case of the mode or the ID, leave the mode empty, pair an ID with the URL of
  // another entry or of none, or add a query to a listed URL.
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
    // The null client is what stops an accepted sample at "interno"; the cycle, 7, has to come
    // back in both outcomes.
    const MuestraV2 m = medirHTTPV2(ctx, nullptr, c.id, c.url, 7, c.modo);
    EXPECT_EQ(m.FaseError, c.fase);
    EXPECT_EQ(m.Ciclo, 7);
    EXPECT_FALSE(m.OK);
    EXPECT_TRUE(m.TipoError.empty());
    EXPECT_FALSE(m.InicioUTC.esCero());
    // ASSERT because the rejection branch below dereferences the total.
    ASSERT_TRUE(m.TotalMs.has_value());
    if (c.fase == "interno") {
      EXPECT_EQ(m.Destino, c.id);
      EXPECT_EQ(m.Modo, c.modo);
    } else {
      EXPECT_EQ(m.FinUTC, m.InicioUTC);
      EXPECT_EQ(*m.TotalMs, 0.0);
      EXPECT_TRUE(m.Destino.empty());
      EXPECT_TRUE(m.Modo.empty());
    }
  }
}

}  // namespace
}  // namespace trovak
