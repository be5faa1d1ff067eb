#include "app/servidor_http.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "cliente_prueba.h"

namespace trovak {
namespace {

using namespace std::chrono_literals;
using prueba::ConexionHTTP;

// Servidor con plazo de cabeceras corto; el manejador devuelve lo que ve de la petición.
class Servidor : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ServidorHTTP::Ajustes a;
    a.plazoCabeceras = plazoCabeceras;
    servidor = ServidorHTTP::escuchar(0, error, a);
    ASSERT_TRUE(servidor) << error;
    puerto = servidor->puerto();
    servidor->servir(
        Servicio{[](const Peticion& p) { return p.ruta == "/limite10" ? std::size_t{10} : 1024; },
                 [this](const Peticion& p) {
                   if (p.ruta == "/lento") std::this_thread::sleep_for(demora);
                   ++atendidas;
                   Respuesta r;
                   r.fijarCabecera("Content-Type", "text/plain");
                   r.fijarCabecera("X-Excedido", p.cuerpoExcedido ? "si" : "no");
                   r.fijarCabecera("X-Host", p.cabecera("Host"));
                   r.fijarCabecera("X-Ruta", p.ruta + "?" + p.consulta);
                   r.cuerpo = p.metodo + ":" + p.cuerpo;
                   return r;
                 }},
        nullptr);
  }

  std::chrono::milliseconds plazoCabeceras{400};
  std::unique_ptr<ServidorHTTP> servidor;
  int puerto = 0;
  std::chrono::milliseconds demora{0};
  std::atomic<int> atendidas{0};
};

TEST_F(Servidor, ElPlazoDeCabecerasEsTotalYNoPorLectura) {
  ConexionHTTP c(puerto);
  ASSERT_TRUE(c.conectada());
  // Un byte cada 100 ms: un plazo por lectura nunca vencería.
  std::atomic<bool> parar{false};
  std::thread goteo([&] {
    const std::string peticion = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Relleno: " + std::string(100, 'a');
    for (char ch : peticion) {
      if (parar || !c.enviar(std::string_view(&ch, 1))) return;
      std::this_thread::sleep_for(100ms);
    }
  });
  const auto cierre = c.esperarCierre(3s);
  parar = true;
  goteo.join();
  ASSERT_TRUE(cierre) << "el servidor no cerró la conexión";
  EXPECT_GE(*cierre, 300ms);
  EXPECT_LT(*cierre, 2500ms);
  EXPECT_EQ(atendidas, 0);
}

TEST_F(Servidor, UnaConexionInactivaEntrePeticionesSeCierraAlPlazo) {
  ConexionHTTP c(puerto);
  ASSERT_TRUE(c.enviar("GET /a HTTP/1.1\r\nHost: h\r\n\r\n"));
  const auto r = c.leer();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->cuerpo, "GET:");
  const auto cierre = c.esperarCierre(3s);
  ASSERT_TRUE(cierre);
  EXPECT_LT(*cierre, 2500ms);
}

TEST_F(Servidor, NiElCuerpoNiElManejadorTienenPlazo) {
  demora = 700ms;  // más que el plazo de cabeceras
  ConexionHTTP c(puerto);
  ASSERT_TRUE(c.enviar("POST /lento HTTP/1.1\r\nHost: h\r\nContent-Length: 6\r\n\r\n"));
  for (char ch : std::string("abcdef")) {
    std::this_thread::sleep_for(150ms);  // 900 ms en total para el cuerpo
    ASSERT_TRUE(c.enviar(std::string_view(&ch, 1)));
  }
  const auto r = c.leer();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->estado, 200);
  EXPECT_EQ(r->cuerpo, "POST:abcdef");
}

TEST_F(Servidor, LimiteDeCuerpoPorRuta) {
  struct Caso {
    const char* nombre;
    std::string peticion;
    std::string cuerpo;
    const char* excedido;
  };
  const Caso casos[] = {
      {"justo el límite", "POST /limite10 HTTP/1.1\r\nHost: h\r\nContent-Length: 10\r\n\r\n0123456789",
       "0123456789", "no"},
      {"un byte de más", "POST /limite10 HTTP/1.1\r\nHost: h\r\nContent-Length: 11\r\n\r\n0123456789A", "",
       "si"},
      {"por trozos dentro",
       "POST /limite10 HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n5\r\n01234\r\n0\r\n\r\n",
       "01234", "no"},
      {"por trozos de más",
       "POST /limite10 HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: "
       "chunked\r\n\r\n8\r\n01234567\r\n8\r\n89ABCDEF\r\n0\r\n\r\n",
       "01234567", "si"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    ConexionHTTP con(puerto);
    ASSERT_TRUE(con.enviar(c.peticion));
    const auto r = con.leer();
    ASSERT_TRUE(r);  // el manejador contesta también cuando el cuerpo pasa del límite
    EXPECT_EQ(r->cabecera("X-Excedido"), c.excedido);
    EXPECT_EQ(r->cuerpo, "POST:" + c.cuerpo);
    if (std::string_view(c.excedido) == "si") {
      // Queda cuerpo sin leer: la conexión no se reutiliza.
      EXPECT_EQ(r->cabecera("Connection"), "close");
      EXPECT_TRUE(con.esperarCierre(3s));
    }
  }
}

TEST_F(Servidor, UnCuerpoGrandeDeMasRecibeLaRespuestaEntera) {
  // 4 MiB contra un límite de 10 bytes: la respuesta llega antes del cierre.
  ConexionHTTP c(puerto);
  const std::string cuerpo(4u << 20, 'x');
  ASSERT_TRUE(c.enviar(
      "POST /limite10 HTTP/1.1\r\nHost: h\r\nContent-Length: " + std::to_string(cuerpo.size()) + "\r\n\r\n"));
  std::thread envio([&] { c.enviar(cuerpo); });
  const auto r = c.leer();
  envio.join();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->cabecera("X-Excedido"), "si");
}

TEST_F(Servidor, Espera100ContinueAntesDelCuerpo) {
  ConexionHTTP c(puerto);
  ASSERT_TRUE(c.enviar("POST /x HTTP/1.1\r\nHost: h\r\nContent-Length: 3\r\nExpect: 100-continue\r\n\r\n"));
  const auto continuar = c.leer();
  ASSERT_TRUE(continuar);
  EXPECT_EQ(continuar->estado, 100);
  ASSERT_TRUE(c.enviar("abc"));
  const auto r = c.leer();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->cuerpo, "POST:abc");
}

TEST_F(Servidor, HeadSinCuerpoYConexionPersistente) {
  ConexionHTTP c(puerto);
  ASSERT_TRUE(c.enviar("HEAD /x HTTP/1.1\r\nHost: h\r\n\r\n"));
  const auto cabeza = c.leer(true);
  ASSERT_TRUE(cabeza);
  EXPECT_EQ(cabeza->cabecera("Content-Length"), "5");  // el largo del cuerpo de GET ("HEAD:")
  EXPECT_TRUE(cabeza->cuerpo.empty());
  // Si el servidor hubiera enviado el cuerpo, la siguiente respuesta llegaría corrompida.
  ASSERT_TRUE(c.enviar("GET /y HTTP/1.1\r\nHost: h\r\n\r\n"));
  const auto r = c.leer();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->estado, 200);
  EXPECT_EQ(r->cuerpo, "GET:");
  EXPECT_EQ(r->cabecera("X-Ruta"), "/y?");
}

TEST_F(Servidor, PeticionesMalformadas) {
  struct Caso {
    const char* nombre;
    std::string peticion;
    int estado;
  };
  const Caso casos[] = {
      {"basura", "ESTO NO ES HTTP\r\n\r\n", 400},
      {"dos Host", "GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", 400},
      {"HTTP/1.1 sin Host", "GET / HTTP/1.1\r\n\r\n", 400},
      {"cabeceras enormes", "GET / HTTP/1.1\r\nHost: h\r\nX: " + std::string(2u << 20, 'a') + "\r\n\r\n",
       431},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    ConexionHTTP con(puerto);
    con.enviar(c.peticion);
    const auto r = con.leer();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->estado, c.estado);
  }
  EXPECT_EQ(atendidas, 0);
  // HTTP/1.0 sin Host llega a la aplicación (la guardia lo rechazará).
  ConexionHTTP con(puerto);
  con.enviar("GET /v HTTP/1.0\r\n\r\n");
  const auto r = con.leer();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->estado, 200);
}

TEST_F(Servidor, LaFormaAbsolutaTomaElHostDeLaDireccion) {
  const auto r = prueba::pedir(puerto, "GET", "http://localhost:99/ruta?t=1", {{"Host", "127.0.0.1:1"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->cabecera("X-Host"), "localhost:99");
  EXPECT_EQ(r->cabecera("X-Ruta"), "/ruta?t=1");
}

// Con un plazo de cabeceras largo, un cierre rápido solo puede venir del apagado.
class ServidorPlazoLargo : public Servidor {
 protected:
  ServidorPlazoLargo() { plazoCabeceras = 10s; }
};

TEST_F(ServidorPlazoLargo, ApagadoOrdenado) {
  demora = 500ms;
  ConexionHTTP enCurso(puerto), inactiva(puerto), aMedias(puerto);
  ASSERT_TRUE(inactiva.enviar("GET /a HTTP/1.1\r\nHost: h\r\n\r\n"));
  ASSERT_TRUE(inactiva.leer());
  ASSERT_TRUE(aMedias.enviar("GET /b HTTP/1.1\r\nHo"));
  ASSERT_TRUE(enCurso.enviar("GET /lento HTTP/1.1\r\nHost: h\r\n\r\n"));
  std::this_thread::sleep_for(100ms);  // la petición lenta ya está en el manejador
  const auto inicio = std::chrono::steady_clock::now();
  std::thread apagado([&] { servidor->apagar(3s); });
  // Las que esperaban se cierran enseguida; la que está en curso termina su respuesta.
  const auto cierreInactiva = inactiva.esperarCierre(2s);
  ASSERT_TRUE(cierreInactiva);
  EXPECT_LT(*cierreInactiva, 1500ms);
  EXPECT_TRUE(aMedias.esperarCierre(2s));
  const auto r = enCurso.leer();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->cuerpo, "GET:");
  EXPECT_EQ(r->cabecera("Connection"), "close");
  apagado.join();
  const auto duracion = std::chrono::steady_clock::now() - inicio;
  EXPECT_LT(duracion, 2s);
  ConexionHTTP tarde(puerto);
  EXPECT_FALSE(tarde.conectada() && tarde.enviar("GET / HTTP/1.1\r\nHost: h\r\n\r\n") &&
               tarde.leer(false, 1s));
}

TEST_F(Servidor, ElApagadoCortaAlVencerSuPlazo) {
  demora = 1500ms;
  ConexionHTTP enCurso(puerto);
  ASSERT_TRUE(enCurso.enviar("GET /lento HTTP/1.1\r\nHost: h\r\n\r\n"));
  std::this_thread::sleep_for(100ms);
  const auto inicio = std::chrono::steady_clock::now();
  servidor->apagar(200ms);
  // Vuelve cuando el manejador acaba; su respuesta ya no se envía.
  EXPECT_LT(std::chrono::steady_clock::now() - inicio, 2s);
  EXPECT_FALSE(enCurso.leer(false, 1s));
}

TEST(ServidorEscuchar, ErroresAlEnlazar) {
  std::string error;
  auto primero = ServidorHTTP::escuchar(0, error);
  ASSERT_TRUE(primero);
  EXPECT_FALSE(ServidorHTTP::escuchar(primero->puerto(), error));
  EXPECT_NE(error.find("127.0.0.1:" + std::to_string(primero->puerto())), std::string::npos) << error;
  EXPECT_FALSE(ServidorHTTP::escuchar(65536, error));
  EXPECT_FALSE(ServidorHTTP::escuchar(-1, error));
}

}  // namespace
}  // namespace trovak
