#include "app/servidor_http.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "../apoyo/sistema_prueba.h"
#include "cliente_prueba.h"

namespace trovak {
namespace {

using namespace std::chrono_literals;
using prueba::ConexionHTTP;

// Servidor con plazos cortos; el manejador devuelve lo que ve de la petición. Rutas: "/lento"
// tarda `demora`; "/limite10" admite 10 bytes de cuerpo y "/sincuerpo" ninguno (el resto
// 1024); "/pesada" es pesada y anota cuántas van a la vez; "/grande" contesta 32 MiB. La
// cabecera X-Nice dice la cortesía (en Linux, el nice) del hilo que atendió.
class Servidor : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    servidor = ServidorHTTP::escuchar(0, error, ajustes);
    ASSERT_TRUE(servidor) << error;
    puerto = servidor->puerto();
    Servicio s{[](const Peticion& p) {
                 if (p.Ruta == "/limite10") return std::size_t{10};
                 return p.Ruta == "/sincuerpo" ? std::size_t{0} : std::size_t{1024};
               },
               [this](const Peticion& p) {
                 if (p.Ruta == "/lento") std::this_thread::sleep_for(demora);
                 if (p.Ruta == "/pesada") {
                   const int ahora = ++pesadasEnCurso;
                   int previo = maxPesadas.load();
                   while (ahora > previo && !maxPesadas.compare_exchange_weak(previo, ahora)) {
                   }
                   std::this_thread::sleep_for(demora);
                   --pesadasEnCurso;
                 }
                 ++atendidas;
                 Respuesta r;
                 r.fijarCabecera("Content-Type", "text/plain");
                 r.fijarCabecera("X-Excedido", p.CuerpoExcedido ? "si" : "no");
                 r.fijarCabecera("X-Host", p.cabecera("Host"));
                 r.fijarCabecera("X-Nice", std::to_string(prueba::cortesiaDelHilo()));
                 r.fijarCabecera("X-Ruta", p.Ruta + "?" + p.Consulta);
                 r.Cuerpo = p.Ruta == "/grande" ? std::string(32u << 20, 'g') : p.Metodo + ":" + p.Cuerpo;
                 return r;
               },
               [](const Peticion& p) { return p.Ruta == "/pesada"; }};
    servidor->servir(std::move(s), nullptr);
  }

  static ServidorHTTP::Ajustes ajustesCortos() {
    ServidorHTTP::Ajustes a;
    a.PlazoCabeceras = 400ms;
    a.PlazoCuerpo = 400ms;
    a.PlazoEscritura = 500ms;
    return a;
  }

  ServidorHTTP::Ajustes ajustes = ajustesCortos();
  std::unique_ptr<ServidorHTTP> servidor;
  int puerto = 0;
  std::chrono::milliseconds demora{0};
  std::atomic<int> atendidas{0};
  std::atomic<int> pesadasEnCurso{0};
  std::atomic<int> maxPesadas{0};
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

TEST_F(Servidor, ElManejadorNoTienePlazo) {
  demora = 1200ms;  // más que cualquiera de los plazos
  ConexionHTTP c(puerto);
  ASSERT_TRUE(c.enviar("POST /lento HTTP/1.1\r\nHost: h\r\nContent-Length: 6\r\n\r\n"));
  for (char ch : std::string("abcdef")) {
    std::this_thread::sleep_for(40ms);  // el cuerpo llega entero dentro de su plazo
    ASSERT_TRUE(c.enviar(std::string_view(&ch, 1)));
  }
  const auto r = c.leer();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->estado, 200);
  EXPECT_EQ(r->cuerpo, "POST:abcdef");
}

// El plazo del cuerpo es total, como el de las cabeceras: un cuerpo que se para a medias o
// que gotea más allá del plazo cierra la conexión sin llegar al manejador.
TEST_F(Servidor, ElCuerpoTienePlazoTotal) {
  struct Caso {
    const char* nombre;
    std::string cabeceras;
    std::string goteo;  // un byte cada 100 ms
  };
  const Caso casos[] = {
      {"por trozos que nunca terminan", "POST /x HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n",
       ""},
      {"trozo a medias", "POST /x HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab", ""},
      {"largo declarado sin llegar", "POST /x HTTP/1.1\r\nHost: h\r\nContent-Length: 10\r\n\r\nabc", ""},
      {"goteo más largo que el plazo", "POST /x HTTP/1.1\r\nHost: h\r\nContent-Length: 10\r\n\r\n",
       "0123456789"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    ConexionHTTP con(puerto);
    ASSERT_TRUE(con.enviar(c.cabeceras));
    std::atomic<bool> parar{false};
    std::thread goteo([&] {
      for (char ch : c.goteo) {
        std::this_thread::sleep_for(100ms);
        if (parar || !con.enviar(std::string_view(&ch, 1))) return;
      }
    });
    const auto cierre = con.esperarCierre(3s);
    parar = true;
    goteo.join();
    ASSERT_TRUE(cierre) << "la conexión sigue abierta";
    EXPECT_GE(*cierre, 300ms);
    EXPECT_LT(*cierre, 2000ms);
  }
  EXPECT_EQ(atendidas, 0);
}

// Un cliente que no lee la respuesta no retiene la conexión más allá del plazo de escritura.
TEST_F(Servidor, LaRespuestaTienePlazoDeEscritura) {
  ConexionHTTP c(puerto);
  ASSERT_TRUE(c.enviar("GET /grande HTTP/1.1\r\nHost: h\r\n\r\n"));
  std::this_thread::sleep_for(1500ms);  // sin leer: el servidor no puede terminar de escribir
  std::size_t recibidos = 0;
  const auto cierre = c.esperarCierre(3s, &recibidos);
  ASSERT_TRUE(cierre);
  EXPECT_LT(recibidos, 32u << 20);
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

// Solo se admite "chunked" sola en HTTP/1.1; otra codificación no se interpreta (501, o 400
// cuando el analizador ya la rechaza como petición mal formada) y la petición no llega al
// manejador.
TEST_F(Servidor, CodificacionesDeTransferenciaNoAdmitidas) {
  struct Caso {
    const char* nombre;
    std::string peticion;
    int estado;
  };
  const std::string cuerpo = "\r\n5\r\nabcde\r\n0\r\n\r\n";
  const Caso casos[] = {
      {"gzip antes de chunked",
       "POST /x HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: gzip, chunked\r\n" + cuerpo, 501},
      {"chunked antes de identity",
       "POST /x HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked, identity\r\n" + cuerpo, 501},
      {"identity", "POST /x HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: identity\r\n" + cuerpo, 501},
      {"chunked en HTTP/1.0", "POST /x HTTP/1.0\r\nTransfer-Encoding: chunked\r\n" + cuerpo, 501},
      {"dos cabeceras",
       "POST /x HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n" + cuerpo,
       400},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    ConexionHTTP con(puerto);
    ASSERT_TRUE(con.enviar(c.peticion));
    const auto r = con.leer();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->estado, c.estado);
    EXPECT_TRUE(con.esperarCierre(2s));
  }
  EXPECT_EQ(atendidas, 0);
}

// Un cuerpo por trozos en una ruta que no admite cuerpo (o en una petición que la guardia
// rechaza, que tampoco tiene límite) no se espera: se contesta enseguida y se cierra.
TEST_F(Servidor, UnCuerpoPorTrozosSinLimiteNoSeLee) {
  ConexionHTTP c(puerto);
  ASSERT_TRUE(c.enviar("POST /sincuerpo HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n"));
  const auto r = c.leer(false, 1s);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->cabecera("X-Excedido"), "si");
  EXPECT_EQ(r->cuerpo, "POST:");
  const auto cierre = c.esperarCierre(2s);
  ASSERT_TRUE(cierre);
  EXPECT_LT(*cierre, 1000ms);
}

class ServidorPocasConexiones : public Servidor {
 protected:
  ServidorPocasConexiones() {
    ajustes.MaxConexiones = 4;
    ajustes.PlazoCabeceras = 10s;  // las ociosas no se irían solas durante la prueba
  }
};

// En el tope, cada conexión nueva desplaza a la ociosa más antigua: muchas conexiones
// mudas no impiden que una petición de verdad se conteste enseguida.
TEST_F(ServidorPocasConexiones, LasOciosasCedenSuSitio) {
  std::vector<std::unique_ptr<ConexionHTTP>> mudas;
  for (int i = 0; i < 20; ++i) {
    mudas.push_back(std::make_unique<ConexionHTTP>(puerto));
    ASSERT_TRUE(mudas.back()->conectada());
    if (i % 2) mudas.back()->enviar("GET /a HTTP/1.1\r\nHo");  // cabeceras a medias
  }
  const auto inicio = std::chrono::steady_clock::now();
  const auto r = prueba::pedir(puerto, "GET", "/hola");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->estado, 200);
  EXPECT_LT(std::chrono::steady_clock::now() - inicio, 1s);
  // Las más antiguas ya se cerraron.
  EXPECT_TRUE(mudas.front()->esperarCierre(1s));
}

// Con el tope ocupado por peticiones en curso, la conexión nueva se rechaza con 503 y las
// que estaban en curso terminan bien.
TEST_F(ServidorPocasConexiones, SinOciosasSeRechazaLaNueva) {
  demora = 800ms;
  std::vector<std::unique_ptr<ConexionHTTP>> enCurso;
  for (int i = 0; i < 4; ++i) {
    enCurso.push_back(std::make_unique<ConexionHTTP>(puerto));
    ASSERT_TRUE(enCurso.back()->enviar("GET /lento HTTP/1.1\r\nHost: h\r\n\r\n"));
  }
  std::this_thread::sleep_for(200ms);  // las cuatro ya están en el manejador
  ConexionHTTP nueva(puerto);
  const auto rechazo = nueva.leer(false, 2s);
  ASSERT_TRUE(rechazo);
  EXPECT_EQ(rechazo->estado, 503);
  for (auto& c : enCurso) {
    const auto r = c->leer();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->estado, 200);
  }
}

// Como mucho dos pesadas a la vez; las demás esperan su turno antes de leer el cuerpo (con
// Expect: 100-continue, el "100 Continue" llega solo con el turno).
TEST_F(Servidor, LasPesadasEsperanTurnoAntesDelCuerpo) {
  demora = 600ms;
  std::vector<std::unique_ptr<ConexionHTTP>> cs;
  for (int i = 0; i < 3; ++i) {
    cs.push_back(std::make_unique<ConexionHTTP>(puerto));
    ASSERT_TRUE(cs.back()->enviar(
        "POST /pesada HTTP/1.1\r\nHost: h\r\nContent-Length: 3\r\nExpect: 100-continue\r\n\r\n"));
    std::this_thread::sleep_for(50ms);  // en orden de llegada
  }
  for (int i = 0; i < 2; ++i) {
    const auto continuar = cs[static_cast<std::size_t>(i)]->leer(false, 1s);
    ASSERT_TRUE(continuar);
    EXPECT_EQ(continuar->estado, 100);
    ASSERT_TRUE(cs[static_cast<std::size_t>(i)]->enviar("abc"));
  }
  // La tercera no recibe nada mientras las dos primeras siguen en el manejador.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(cs[2]->disponibles(), 0u);
  for (int i = 0; i < 2; ++i) {
    const auto r = cs[static_cast<std::size_t>(i)]->leer();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->cuerpo, "POST:abc");
  }
  // Ya con turno: su 100 Continue y su respuesta.
  ConexionHTTP& tercera = *cs[2];
  auto continuar = tercera.leer(false, 2s);
  ASSERT_TRUE(continuar);
  EXPECT_EQ(continuar->estado, 100);
  ASSERT_TRUE(tercera.enviar("xyz"));
  const auto r = tercera.leer();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->cuerpo, "POST:xyz");
  EXPECT_EQ(maxPesadas, 2);
}

// Muchas pesadas a la vez: todas terminan, nunca más de dos en el manejador.
TEST_F(Servidor, NuncaMasDeDosPesadasALaVez) {
  demora = 100ms;
  std::vector<std::thread> hilos;
  std::atomic<int> correctas{0};
  for (int i = 0; i < 8; ++i) {
    hilos.emplace_back([&] {
      const auto r = prueba::pedir(puerto, "POST", "/pesada", {}, "abc");
      if (r && r->estado == 200 && r->cuerpo == "POST:abc") ++correctas;
    });
  }
  for (auto& h : hilos) h.join();
  EXPECT_EQ(correctas, 8);
  EXPECT_EQ(maxPesadas, 2);
}

// Un análisis pesado corre con menos prioridad que el resto de peticiones, que siguen
// contestando enseguida aunque los pesados ocupen la CPU.
TEST_F(Servidor, LaPesadaCorreConMenosPrioridad) {
  const auto ligera = prueba::pedir(puerto, "POST", "/x", {}, "abc");
  const auto pesada = prueba::pedir(puerto, "POST", "/pesada", {}, "abc");
  const auto otraLigera = prueba::pedir(puerto, "POST", "/x", {}, "abc");
  ASSERT_TRUE(ligera && pesada && otraLigera);
  const int niceLigera = std::stoi(ligera->cabecera("X-Nice"));
  EXPECT_GT(std::stoi(pesada->cabecera("X-Nice")), niceLigera);
  EXPECT_EQ(std::stoi(otraLigera->cabecera("X-Nice")), niceLigera);  // solo ese hilo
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
  ServidorPlazoLargo() { ajustes.PlazoCabeceras = 10s; }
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

// Al vencer su plazo, el apagado vuelve sin esperar al manejador que sigue en marcha: la
// conexión se cierra sin su respuesta y el destructor espera al manejador.
TEST_F(Servidor, ElApagadoCortaAlVencerSuPlazo) {
  demora = 1500ms;
  ConexionHTTP enCurso(puerto);
  ASSERT_TRUE(enCurso.enviar("GET /lento HTTP/1.1\r\nHost: h\r\n\r\n"));
  std::this_thread::sleep_for(100ms);
  const auto inicio = std::chrono::steady_clock::now();
  servidor->apagar(200ms);
  EXPECT_LT(std::chrono::steady_clock::now() - inicio, 800ms);
  EXPECT_FALSE(enCurso.leer(false, 1s));
  servidor.reset();  // espera al manejador
  EXPECT_EQ(atendidas, 1);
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
