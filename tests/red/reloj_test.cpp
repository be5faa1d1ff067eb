// Comprobación del reloj: los ejemplos de evaluación, los rechazos, la decodificación de
// marcas NTP en torno al cambio de era de 2036 y el recorrido de medirRelojV2 con sustitutos.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <functional>

#include "red/ip.h"
#include "red/reloj.h"

namespace trovak {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// Tiempo::mas takes nanoseconds, so the tests write their offsets as a number of milliseconds
// times this factor.
constexpr std::int64_t kMs = 1000000;

Tiempo instante(int anio, int mes, int dia, int h, int m, int s, std::int32_t nanos = 0) {
  Tiempo t;
  t.segundos = segundosDesdeCivil(anio, mes, dia, h, m, s);
  t.nanos = nanos;
  return t;
}

// Writes v in network byte order, high byte first, over b[i] to b[i+3]. It does not grow the
// vector, so those four positions must already exist.
void poner32(Bytes& b, std::size_t i, std::uint32_t v) {
  b[i] = static_cast<std::uint8_t>(v >> 24);
  b[i + 1] = static_cast<std::uint8_t>(v >> 16);
  b[i + 2] = static_cast<std::uint8_t>(v >> 8);
  b[i + 3] = static_cast<std::uint8_t>(v);
}

// Respuesta de servidor válida: versión 4, modo 4, estrato 2, con el origen dado.
Bytes respuesta(const std::array<std::uint8_t, 8>& origen, const Tiempo& t2, const Tiempo& t3,
                std::int32_t retrasoRaiz = 0, std::uint32_t dispersionRaiz = 0) {
  // The offsets are those of the 48-byte NTP header: root delay at 4, root dispersion at 8, then
  // the origin, receive and transmit marks at 24, 32 and 40.
  Bytes b(48, 0);
  // 0x24 is 00 100 100 in binary: leap indicator 0, version 4, mode 4 (server).
  b[0] = 0x24;
  b[1] = 2;
  // The cast keeps the two's complement bits, so -65536 travels as 0xFFFF0000, which is -1 s in
  // signed 16.16 fixed point.
  poner32(b, 4, static_cast<std::uint32_t>(retrasoRaiz));
  poner32(b, 8, dispersionRaiz);
  std::copy(origen.begin(), origen.end(), b.begin() + 24);
  const auto m2 = codificarNTP(t2), m3 = codificarNTP(t3);
  std::copy(m2.begin(), m2.end(), b.begin() + 32);
  std::copy(m3.begin(), m3.end(), b.begin() + 40);
  return b;
}

// The initialisers run in declaration order, so t1 has to stay first: the other marks and the
// encoded request all derive from it. T4 falls before T2 and T3 because T1 and T4 come from the
// local clock, while T2 and T3 come from a server clock that runs ahead.
struct Ejemplo {
  Tiempo t1 = instante(2024, 5, 6, 7, 8, 9, 123000000);
  Tiempo t2 = t1.mas(10 * kMs), t3 = t1.mas(11 * kMs), t4 = t1.mas(4 * kMs);
  std::array<std::uint8_t, 8> enviada = codificarNTP(t1);
};

TEST(EvaluarRelojV2, EjemploDeDesfaseEIncertidumbre) {
  Ejemplo e;
  // The offset is ((T2−T1)+(T3−T4))/2 = (10+7)/2 = 8.5 ms. The delay is (T4−T1)−(T3−T2) = 4−1 = 3
  // ms, and half of it is 1.5. The dispersion of 1 adds 1/65536 s, about 0.015 ms, which gives
  // 1.515 and rounds to 1.52.
  const RelojV2 r = evaluarRelojV2(e.t1, e.t4, e.enviada, respuesta(e.enviada, e.t2, e.t3, 0, 1));
  EXPECT_EQ(r.Estado, "estimado_ntp");
  EXPECT_EQ(r.MarcaUTC, e.t1);
  EXPECT_EQ(r.OffsetMs, 8.5) << "positivo: el reloj del PC va por detrás";
  EXPECT_EQ(r.IncertidumbreMs, 1.52);
}

TEST(EvaluarRelojV2, RetrasoYDispersionDeLaRaiz) {
  Ejemplo e;
  // δ = 0: T4 − T1 igual a T3 − T2.
  const Tiempo t4 = e.t1.mas(1 * kMs);
  // Root values are in units of 1/65536 s and the expected uncertainty is in ms. Half the root
  // delay is added to the whole dispersion: 65536 gives 1000/2 = 500, and 32768 gives another 500,
  // so 1000 in all. In the second case the delay is clamped to zero and only the dispersion's 500
  // is left.
  struct Caso {
    const char* nombre;
    std::int32_t retraso;
    std::uint32_t dispersion;
    double incertidumbre;
  } casos[] = {
      {"un segundo de retraso y medio de dispersión", 65536, 32768, 1000},
      {"retraso negativo cuenta como cero", -65536, 32768, 500},
      {"nada", 0, 0, 0},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    const RelojV2 r =
        evaluarRelojV2(e.t1, t4, e.enviada, respuesta(e.enviada, e.t2, e.t3, c.retraso, c.dispersion));
    EXPECT_EQ(r.Estado, "estimado_ntp");
    EXPECT_EQ(r.IncertidumbreMs, c.incertidumbre);
  }
}

TEST(EvaluarRelojV2, DesfaseNegativoYRedondeo) {
  const Tiempo t1 = instante(2030, 1, 1, 0, 0, 0);
  const auto enviada = codificarNTP(t1);
  // Servidor 1,234567 s por detrás, ida y vuelta de 2 ms sin espera en el servidor.
  const Tiempo t2 = t1.mas(-1234567000 + 1 * kMs), t4 = t1.mas(2 * kMs);
  const RelojV2 r = evaluarRelojV2(t1, t4, enviada, respuesta(enviada, t2, t2));
  EXPECT_EQ(r.Estado, "estimado_ntp");
  EXPECT_NEAR(*r.OffsetMs, -1234.57, 1e-9);
  EXPECT_EQ(r.IncertidumbreMs, 1);
}

TEST(EvaluarRelojV2, RechazosSinNumeros) {
  Ejemplo e;
  const Bytes buena = respuesta(e.enviada, e.t2, e.t3);
  // Each case spoils one aspect of a reply that is otherwise accepted, so the rejection can only
  // come from that aspect. The motive is matched as a substring of the text from motivoRechazoNTP,
  // so rewording that text can break these cases.
  struct Caso {
    const char* nombre;
    const char* motivo;  // lo que el registro dice del rechazo
    std::function<void(Bytes&)> cambiar;
  } casos[] = {
      {"modo 5", "modo=5", [](Bytes& b) { b[0] = (b[0] & 0xF8) | 5; }},
      {"versión 2", "VN=2", [](Bytes& b) { b[0] = 0x14; }},
      {"versión 5", "VN=5", [](Bytes& b) { b[0] = 0x2C; }},
      {"estrato 0", "estrato=0", [](Bytes& b) { b[1] = 0; }},
      {"estrato 16", "estrato=16", [](Bytes& b) { b[1] = 16; }},
      {"aviso de segundo intercalar 3", "LI=3", [](Bytes& b) { b[0] |= 0xC0; }},
      {"otro origen", "origen", [](Bytes& b) { b[31] ^= 1; }},
      {"recepción cero", "en cero", [](Bytes& b) { std::fill(b.begin() + 32, b.begin() + 40, 0); }},
      {"transmisión cero", "en cero", [](Bytes& b) { std::fill(b.begin() + 40, b.begin() + 48, 0); }},
      {"respuesta de 47 bytes", "47 bytes", [](Bytes& b) { b.resize(47); }},
      {"transmisión anterior a la recepción", "T3-T2=-",
       [&](Bytes& b) { b = respuesta(e.enviada, e.t3, e.t2); }},
      {"servidor retuvo la petición más que la ida y vuelta", "T3-T2=5000000 ns",
       [&](Bytes& b) { b = respuesta(e.enviada, e.t2, e.t2.mas(5 * kMs)); }},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    // A fresh copy for each case keeps one case's damage out of the next.
    Bytes b = buena;
    c.cambiar(b);
    const RelojV2 r = evaluarRelojV2(e.t1, e.t4, e.enviada, b);
    // A rejected reply still yields T1 as its mark, with both numbers absent rather than zero.
    EXPECT_EQ(r, (RelojV2{"sin_verificar", e.t1, std::nullopt, std::nullopt}));
    EXPECT_THAT(motivoRechazoNTP(e.t1, e.t4, e.enviada, b), testing::HasSubstr(c.motivo));
  }
  // An empty motive means the reply is accepted, which also proves that the starting point of the
  // table above is valid.
  EXPECT_EQ(motivoRechazoNTP(e.t1, e.t4, e.enviada, buena), "");
  // T4 anterior a T1, y una marca enviada que no tiene 8 bytes.
  EXPECT_EQ(evaluarRelojV2(e.t1, e.t1.mas(-1), e.enviada, buena).Estado, "sin_verificar");
  EXPECT_EQ(evaluarRelojV2(e.t1, e.t4, std::span(e.enviada).first(7), buena).Estado, "sin_verificar");
  // Versión 3 sí vale; una respuesta más larga también.
  Bytes v3 = buena;
  // 0x1C is 00 011 100 in binary: version 3, still mode 4.
  v3[0] = 0x1C;
  EXPECT_EQ(evaluarRelojV2(e.t1, e.t4, e.enviada, v3).Estado, "estimado_ntp");
  Bytes larga = buena;
  larga.resize(68);
  EXPECT_EQ(evaluarRelojV2(e.t1, e.t4, e.enviada, larga).Estado, "estimado_ntp");
}

TEST(DecodificarNTPV2, EraMasCercanaALaReferencia) {
  // La era 1 empieza el 2036-02-07 06:28:16 UTC.
  const Tiempo cambio = instante(2036, 2, 7, 6, 28, 16);
  // The 32-bit seconds counter wraps, so the era is chosen to land closest to the reference.
  // 0xFFFFFFF6 is 10 s below 2^32 and resolves to 10 s before the change even with a later
  // reference; 5 resolves to 5 s after it even with an earlier one. The all-zero mark decodes as
  // the start of 1900 here, although evaluarRelojV2 refuses it in a reply.
  struct Caso {
    const char* nombre;
    std::uint32_t s, f;
    Tiempo referencia, esperado;
  } casos[] = {
      {"poco antes del cambio con referencia poco después", 0xFFFFFFF6u, 0, cambio.mas(5000 * kMs),
       cambio.mas(-10000 * kMs)},
      {"poco después del cambio con referencia poco antes", 5, 0, cambio.mas(-3000 * kMs),
       cambio.mas(5000 * kMs)},
      {"media fracción", 0xe9a54e40u, 0x80000000u, instante(2024, 1, 1, 0, 0, 0),
       instante(2024, 3, 20, 12, 0, 0, 500000000)},
      {"1900", 0, 0, instante(1900, 1, 1, 0, 0, 1), instante(1900, 1, 1, 0, 0, 0)},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    std::array<std::uint8_t, 8> m{};
    // Big-endian packing: the shifts go 24, 16, 8, 0, with seconds in bytes 0 to 3 and the
    // fraction in bytes 4 to 7.
    for (int i = 0; i < 4; ++i) {
      m[i] = static_cast<std::uint8_t>(c.s >> (24 - 8 * i));
      m[4 + i] = static_cast<std::uint8_t>(c.f >> (24 - 8 * i));
    }
    const Tiempo t = decodificarNTPV2(m, c.referencia);
    EXPECT_EQ(formatearUTC(t), formatearUTC(c.esperado));
  }
  // Ida y vuelta: la fracción se trunca, así que se pierde menos de 1 ns.
  const Tiempo ahora = instante(2025, 6, 1, 12, 34, 56, 987654321);
  const Tiempo vuelta = decodificarNTPV2(codificarNTP(ahora), ahora);
  EXPECT_EQ(vuelta.segundos, ahora.segundos);
  EXPECT_NEAR(vuelta.nanos, ahora.nanos, 1);
}

// Socket sustituto: guarda lo enviado y responde con lo que le dé `responder`.
class SocketFalso : public plataforma::SocketUDP {
 public:
  using Responder = std::function<std::optional<Bytes>(const Bytes& peticion)>;
  // `enviado` is not owned. It must outlive the socket, since enviar writes through it and the
  // test reads the bytes after the socket may be gone.
  SocketFalso(bool enviaBien, Responder r, Bytes* enviado)
      : enviaBien_(enviaBien), responder_(std::move(r)), enviado_(enviado) {}
  bool enviar(std::span<const std::uint8_t> datos) override {
    // The request is recorded before the result is returned, so a send that fails still leaves its
    // bytes for the test to inspect.
    peticion_.assign(datos.begin(), datos.end());
    *enviado_ = peticion_;
    return enviaBien_;
  }
  std::optional<Bytes> recibir(std::size_t maximo) override {
    // The reply is built from the last request sent, so enviar has to come first:
    // servidorAdelantado reads bytes 40 to 47 without checking the size.
    auto r = responder_(peticion_);
    // Cuts the reply to the caller's limit, as reading a datagram into a smaller buffer would.
    if (r && r->size() > maximo) r->resize(maximo);
    return r;
  }

 private:
  bool enviaBien_;
  Responder responder_;
  Bytes* enviado_;
  Bytes peticion_;
};

// Holds the switches that make each step fail and what the measurement did with its services. The
// lambdas from servicios() capture `this`, so the object must stay alive and in place while they
// are in use.
struct Reloj {
  bool resuelve = true, abre = true, enviaBien = true;
  SocketFalso::Responder responder;
  std::chrono::nanoseconds restanteApertura{};
  Bytes peticion;
  DireccionIP abierta;
  std::uint16_t puerto = 0;

  ServiciosReloj servicios() {
    ServiciosReloj s;
    s.ServidorNTP = "ntp.trovak.test";
    s.Resolver = [this](const ContextoPtr&,
                        std::string_view host) -> std::optional<std::vector<DireccionIP>> {
      EXPECT_EQ(host, "ntp.trovak.test");
      if (!resuelve) return std::nullopt;
      // The private address goes first on purpose: the measurement has to skip it and open the
      // public one.
      return std::vector<DireccionIP>{*leerIPv4("10.0.0.1"), *leerIPv4("198.20.0.123")};
    };
    s.AbrirUDP = [this](const ContextoPtr& ctx, const DireccionIP& ip,
                        std::uint16_t p) -> std::unique_ptr<plataforma::SocketUDP> {
      // Dereferences the remaining time unchecked, so the context that reaches AbrirUDP must carry
      // a deadline.
      restanteApertura = *ctx->restante();
      abierta = ip;
      puerto = p;
      if (!abre) return nullptr;
      // With no responder set, the socket returns nullopt, which stands for a server that never
      // answers.
      return std::make_unique<SocketFalso>(
          enviaBien, [this](const Bytes& b) { return responder ? responder(b) : std::nullopt; }, &peticion);
    };
    return s;
  }
};

// Servidor sustituto 5 ms por delante que contesta al instante.
std::optional<Bytes> servidorAdelantado(const Bytes& peticion) {
  // The request's transmit mark must come back as the origin mark, or the reply is rejected as
  // belonging to another request.
  std::array<std::uint8_t, 8> origen{};
  std::copy(peticion.begin() + 40, peticion.begin() + 48, origen.begin());
  const Tiempo t = ahoraUTC().mas(5 * kMs);
  return respuesta(origen, t, t, 0, 0);
}

TEST(MedirRelojV2, RespuestaValida) {
  Reloj r;
  r.responder = servidorAdelantado;
  const Tiempo antes = ahoraUTC();
  const RelojV2 res = medirRelojCon(Contexto::raiz(), r.servicios());
  EXPECT_EQ(res.Estado, "estimado_ntp");
  EXPECT_GE(res.MarcaUTC, antes);
  ASSERT_TRUE(res.OffsetMs.has_value());
  // The server reads the clock somewhere between T1 and T4, so the error around 5 ms is at most
  // half the round trip. The tolerance of 2 ms leaves room for scheduling delays.
  EXPECT_NEAR(*res.OffsetMs, 5, 2);
  EXPECT_LT(*res.IncertidumbreMs, 2);
  EXPECT_EQ(r.abierta, *leerIPv4("198.20.0.123")) << "la primera IPv4 pública";
  EXPECT_EQ(r.puerto, 123);
  // The deadline left when the socket opens must be between 2 s and 2.5 s; the fake resolver uses
  // almost none of it.
  EXPECT_LE(r.restanteApertura, 2500ms);
  EXPECT_GT(r.restanteApertura, 2s);
  // La petición: 48 bytes, 0x23 y la marca de envío, el resto en cero.
  ASSERT_EQ(r.peticion.size(), 48u);
  // 0x23 is 00 100 011 in binary: version 4, mode 3 (client).
  EXPECT_EQ(r.peticion[0], 0x23);
  EXPECT_TRUE(std::all_of(r.peticion.begin() + 1, r.peticion.begin() + 40, [](auto b) { return b == 0; }));
  EXPECT_EQ(decodificarNTPV2(std::span(r.peticion).subspan(40, 8), res.MarcaUTC).segundos,
            res.MarcaUTC.segundos);
}

TEST(MedirRelojV2, FallosDanSinVerificarConLaMarcaQueCorresponde) {
  const Tiempo antes = ahoraUTC();
  struct Caso {
    const char* nombre;
    std::function<void(Reloj&)> preparar;
    // Whether the request reached the fake socket. It is true for the failed send as well, because
    // SocketFalso records the bytes before reporting failure.
    bool seEnvio;
  } casos[] = {
      {"sin dirección pública", [](Reloj& r) { r.resuelve = false; }, false},
      {"no se abre el socket", [](Reloj& r) { r.abre = false; }, false},
      {"falla el envío", [](Reloj& r) { r.enviaBien = false; }, true},
      {"sin respuesta", [](Reloj&) {}, true},
      {"respuesta corta",
       [](Reloj& r) {
         // Starts from a valid reply and drops its last byte, so the length is the only thing
         // wrong with it.
         r.responder = [](const Bytes& p) {
           auto b = servidorAdelantado(p);
           b->resize(47);
           return b;
         };
       },
       true},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    Reloj r;
    c.preparar(r);
    const RelojV2 res = medirRelojCon(Contexto::raiz(), r.servicios());
    EXPECT_EQ(res.Estado, "sin_verificar");
    EXPECT_FALSE(res.OffsetMs.has_value());
    EXPECT_FALSE(res.IncertidumbreMs.has_value());
    EXPECT_GE(res.MarcaUTC, antes);
    if (c.seEnvio) {
      ASSERT_EQ(r.peticion.size(), 48u);
      // La marca es el envío: la misma que viaja en la petición.
      const auto marca = codificarNTP(res.MarcaUTC);
      // Compares the encoded forms, so both marks must match bit for bit with no loss from
      // decoding.
      EXPECT_TRUE(std::equal(marca.begin(), marca.end(), r.peticion.begin() + 40));
    } else {
      EXPECT_TRUE(r.peticion.empty());
    }
  }
}

}  // namespace
}  // namespace trovak
