// Capa de plataforma de Windows: socket UDP con plazo y cancelación, y resolución IPv4, contra
// un servidor UDP de la propia prueba en 127.0.0.1 (las pruebas de Windows corren en un
// espacio de red sin salida).
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
// clang-format on

#include <gtest/gtest.h>

#include <thread>

#include "comun/contexto.h"
#include "plataforma/red.h"
#include "plataforma/windows/winsock_windows.h"

namespace trovak {
namespace {

using namespace plataforma;
using namespace std::chrono_literals;
using Reloj = std::chrono::steady_clock;

// Servidor UDP en 127.0.0.1 con puerto libre.
struct ServidorUDP {
  Socket s;
  std::uint16_t puerto = 0;
  ServidorUDP() {
    // Winsock has to be started before any socket is created, so s is assigned here in the body
    // and not in an initializer.
    EXPECT_TRUE(iniciarWinsock());
    s = Socket(::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
    sockaddr_in dir{};
    dir.sin_family = AF_INET;
    dir.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
    // sin_port is still 0, so the system picks a free port; getsockname then reads it back for the
    // tests to use.
    EXPECT_EQ(::bind(s.get(), reinterpret_cast<sockaddr*>(&dir), sizeof dir), 0);
    int largo = sizeof dir;
    ::getsockname(s.get(), reinterpret_cast<sockaddr*>(&dir), &largo);
    puerto = ::ntohs(dir.sin_port);
  }
  // Recibe un datagrama y contesta `respuesta` a quien lo mandó; devuelve lo recibido.
  std::string contestar(const std::string& respuesta) {
    char buf[2048];
    sockaddr_in de{};
    int largo = sizeof de;
    // Blocks until a datagram arrives and stores the sender in de, which is where the reply goes.
    // On failure nothing is sent.
    const int n = ::recvfrom(s.get(), buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&de), &largo);
    if (n < 0) return "";
    ::sendto(s.get(), respuesta.data(), static_cast<int>(respuesta.size()), 0,
             reinterpret_cast<sockaddr*>(&de), largo);
    return std::string(buf, static_cast<std::size_t>(n));
  }
};

const DireccionIP kLocal = {127, 0, 0, 1};

// Returns a view, not a copy. A temporary such as bytes("hola") lives only until the end of the
// full expression, enough for the call to enviar.
std::span<const std::uint8_t> bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(UDPWindows, EnviaYRecibeUnDatagrama) {
  ServidorUDP srv;
  auto u = abrirUDP(Contexto::raiz()->hijoConTiempo(5s), kLocal, srv.puerto);
  ASSERT_NE(u, nullptr);
  std::string recibido;
  // contestar blocks, so it runs on its own thread; the join below comes before recibido is read.
  std::thread t([&] { recibido = srv.contestar(std::string(48, '\x1b')); });
  ASSERT_TRUE(u->enviar(bytes("hola")));
  const auto r = u->recibir(2048);
  t.join();
  EXPECT_EQ(recibido, "hola");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(std::string(r->begin(), r->end()), std::string(48, '\x1b'));
}

TEST(UDPWindows, RecibirTerminaEnElPlazoYAlCancelar) {
  ServidorUDP srv;  // no contesta nunca
  {
    // The 300 ms belong to the context and start before the send. The clock below starts later, so
    // the lower limit is 250 ms and not 300.
    auto u = abrirUDP(Contexto::raiz()->hijoConTiempo(300ms), kLocal, srv.puerto);
    ASSERT_NE(u, nullptr);
    ASSERT_TRUE(u->enviar(bytes("x")));
    const auto inicio = Reloj::now();
    EXPECT_EQ(u->recibir(100), std::nullopt);
    const auto duro = Reloj::now() - inicio;
    EXPECT_GE(duro, 250ms);
    EXPECT_LT(duro, 3s);
    EXPECT_FALSE(u->enviar(bytes("y")));  // el contexto ya terminó
  }
  // With a 30 s deadline, only the cancellation at 200 ms can make recibir return within 3 s.
  auto ctx = Contexto::raiz()->hijoConTiempo(30s);
  auto u = abrirUDP(ctx, kLocal, srv.puerto);
  ASSERT_NE(u, nullptr);
  std::thread cancelar([&] {
    std::this_thread::sleep_for(200ms);
    ctx->cancelar();
  });
  const auto inicio = Reloj::now();
  EXPECT_EQ(u->recibir(100), std::nullopt);
  EXPECT_LT(Reloj::now() - inicio, 3s);
  cancelar.join();
}

TEST(UDPWindows, DireccionQueNoEsIPv4NoAbre) {
  // Three bytes are not an IPv4 address, so the result is null even though the context is still
  // active.
  EXPECT_EQ(abrirUDP(Contexto::raiz(), DireccionIP{1, 2, 3}, 123), nullptr);
  auto terminado = Contexto::raiz()->hijo();
  terminado->cancelar();
  // Here the address is valid and the context has ended, which is enough to refuse the socket.
  EXPECT_EQ(abrirUDP(terminado, kLocal, 123), nullptr);
}

TEST(ResolverWindows, NombresLocalesYNumericos) {
  struct Caso {
    const char* host;
    std::optional<std::vector<DireccionIP>> esperado;
  };
  const Caso casos[] = {
      {"127.0.0.2", std::vector<DireccionIP>{{127, 0, 0, 2}}},
      {"localhost", std::vector<DireccionIP>{{127, 0, 0, 1}}},
      {"", std::nullopt},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(resolverIPv4(Contexto::raiz()->hijoConTiempo(5s), c.host), c.esperado);
  }
  auto terminado = Contexto::raiz()->hijo();
  terminado->cancelar();
  // The same name that resolved above gives nullopt once the context is cancelled.
  EXPECT_EQ(resolverIPv4(terminado, "localhost"), std::nullopt);
}

}  // namespace
}  // namespace trovak
