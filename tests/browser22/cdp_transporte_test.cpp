// Transporte y sesión del protocolo de DevTools contra un par falso al otro lado de un
// socketpair (sin navegador): marcos terminados en NUL, respuestas por id, sucesos por sesión.
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "cdp/sesion.h"
#include "cdp/transporte.h"
#include "cdp/tubo_posix.h"

namespace trovak::browser22::cdp {
namespace {

using namespace std::chrono_literals;

TEST(DivisorMensajes, ParteElFlujoEnMensajesTerminadosEnNUL) {
  struct Caso {
    const char* nombre;
    std::vector<std::string> trozos;
    std::vector<std::string> esperados;
  };
  const Caso casos[] = {
      {"uno entero", {std::string("{}\0", 3)}, {"{}"}},
      {"partido en trozos", {"{\"a\"", ":1", std::string("}\0", 2)}, {"{\"a\":1}"}},
      {"varios en un trozo", {std::string("a\0b\0c", 5)}, {"a", "b"}},
      {"vacío entre dos NUL", {std::string("\0\0", 2)}, {"", ""}},
      {"sin terminar", {"{\"a\":1}"}, {}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    DivisorMensajes d;
    for (const auto& t : c.trozos) ASSERT_TRUE(d.agregar(t));
    std::vector<std::string> vistos;
    while (auto m = d.siguiente()) vistos.push_back(*m);
    EXPECT_EQ(vistos, c.esperados);
  }
}

TEST(DivisorMensajes, UnMensajeDemasiadoGrandeRompeElFlujo) {
  DivisorMensajes d;
  ASSERT_TRUE(d.agregar(std::string("ok\0", 3)));
  const std::string grande(kMaxMensaje, 'x');
  EXPECT_TRUE(d.agregar(grande));  // justo en el límite, aún sin NUL
  EXPECT_FALSE(d.agregar("y"));
  EXPECT_FALSE(d.agregar(std::string("\0", 1)));
  EXPECT_EQ(d.siguiente(), "ok");  // lo completo de antes sigue disponible
  EXPECT_EQ(d.siguiente(), std::nullopt);
}

// Un socketpair: nuestro extremo como transporte; el otro, para el par falso.
struct Par {
  int otro = -1;
  std::unique_ptr<TuboPosix> tubo;
  Par() {
    int fds[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    tubo = std::make_unique<TuboPosix>(fds[0], fds[0]);
    otro = fds[1];
  }
  ~Par() { cerrarOtro(); }
  void cerrarOtro() {
    if (otro >= 0) close(otro);
    otro = -1;
  }
  void escribir(const std::string& s) const {
    std::string m = s;
    m.push_back('\0');
    ASSERT_EQ(send(otro, m.data(), m.size(), MSG_NOSIGNAL), static_cast<ssize_t>(m.size()));
  }
  // Lee del otro extremo hasta el siguiente NUL.
  std::string leer() const {
    std::string m;
    char c;
    while (recv(otro, &c, 1, 0) == 1 && c != '\0') m.push_back(c);
    return m;
  }
};

TEST(TuboPosix, EnviaYRecibeMarcosGrandesYDaFinCuandoElOtroCierra) {
  Par par;
  // 1 MiB: más que el búfer del socket, así que el envío espera a que el par lea.
  const std::string grande = "\"" + std::string(1 << 20, 'z') + "\"";
  std::string leido;
  std::thread par_lee([&] { leido = par.leer(); });
  ASSERT_TRUE(par.tubo->enviar(grande));
  par_lee.join();
  EXPECT_EQ(leido, grande);

  EXPECT_EQ(par.tubo->recibir(20ms).estado, Recepcion::Estado::plazo);
  std::thread par_escribe([&] { par.escribir(grande); });
  const Recepcion r = par.tubo->recibir(5s);
  par_escribe.join();
  ASSERT_EQ(r.estado, Recepcion::Estado::mensaje);
  EXPECT_EQ(r.texto, grande);

  par.escribir("{\"ultimo\":1}");
  par.cerrarOtro();
  EXPECT_EQ(par.tubo->recibir(1s).texto, "{\"ultimo\":1}");
  EXPECT_EQ(par.tubo->recibir(1s).estado, Recepcion::Estado::fin);
  EXPECT_FALSE(par.tubo->enviar("{}"));  // sin SIGPIPE: un error
}

TEST(Sesion, RespuestasASuOrdenEnCualquierOrdenYSucesosConSuSesion) {
  Par par;
  Sesion s(*par.tubo);
  std::vector<std::string> sucesos;
  s.alSuceso([&](const std::string& m, const Json& p, const std::string& id) {
    sucesos.push_back(m + "|" + p.dump() + "|" + id);
  });
  std::vector<std::string> respuestas;
  const auto a = s.enviar("Page.enable", Json::object(), "S1",
                          [&](const Respuesta& r) { respuestas.push_back("a:" + r.resultado.dump()); });
  const auto b = s.enviar("Browser.getVersion", Json::object(), {},
                          [&](const Respuesta& r) { respuestas.push_back("b:" + r.error); });
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  const Json ordenA = Json::parse(par.leer()), ordenB = Json::parse(par.leer());
  EXPECT_EQ(ordenA,
            (Json{{"id", *a}, {"method", "Page.enable"}, {"params", Json::object()}, {"sessionId", "S1"}}));
  EXPECT_FALSE(ordenB.contains("sessionId"));
  EXPECT_EQ(s.pendientes(), 2u);

  // El par contesta primero a b (con error), luego un suceso de página, luego a a.
  s.procesar(Json{{"id", *b}, {"error", {{"code", -32601}, {"message", "no existe"}}}}.dump());
  s.procesar(R"({"method":"Network.requestWillBeSent","params":{"requestId":"1"},"sessionId":"S1"})");
  s.procesar(R"({"method":"Target.targetCreated","params":{}})");
  s.procesar(Json{{"id", *a}, {"result", {{"x", 1}}}}.dump());
  // Basura, un id que nadie espera, una respuesta repetida: se descartan.
  for (const char* m : {"no es json", "[1,2]", R"({"id":999,"result":{}})", R"({"id":"1","result":{}})"})
    s.procesar(m);
  s.procesar(Json{{"id", *a}, {"result", {}}}.dump());

  EXPECT_EQ(respuestas, (std::vector<std::string>{"b:no existe", "a:{\"x\":1}"}));
  EXPECT_EQ(sucesos, (std::vector<std::string>{"Network.requestWillBeSent|{\"requestId\":\"1\"}|S1",
                                               "Target.targetCreated|{}|"}));
  EXPECT_EQ(s.pendientes(), 0u);
}

TEST(Sesion, LlamarEsperaSuRespuestaPasandoLoDemasYFallaAlVencerOCerrarse) {
  Par par;
  Sesion s(*par.tubo);
  std::vector<std::string> sucesos;
  s.alSuceso([&](const std::string& m, const Json&, const std::string&) { sucesos.push_back(m); });

  std::thread peer([&] {
    const Json o = Json::parse(par.leer());
    par.escribir(R"({"method":"Target.attachedToTarget","params":{}})");
    par.escribir(Json{{"id", o["id"].get<int>() + 100}, {"result", {}}}.dump());  // de otra orden
    par.escribir(Json{{"id", o["id"]}, {"result", {{"windowId", 7}}}}.dump());
  });
  const Respuesta r = s.llamar("Browser.getWindowForTarget", Json::object(), {}, 5s);
  peer.join();
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.resultado["windowId"], 7);
  EXPECT_EQ(sucesos, std::vector<std::string>{"Target.attachedToTarget"});

  const Respuesta tarde = s.llamar("Page.enable", Json::object(), "S", 50ms);
  EXPECT_FALSE(tarde.ok);
  EXPECT_EQ(tarde.error, "el navegador no respondió a tiempo");
  EXPECT_EQ(s.pendientes(), 0u);  // la orden vencida ya no espera respuesta

  par.cerrarOtro();
  const Respuesta cerrada = s.llamar("Page.enable", Json::object(), "S", 1s);
  EXPECT_FALSE(cerrada.ok);
  EXPECT_TRUE(s.cerrada());
}

}  // namespace
}  // namespace trovak::browser22::cdp
