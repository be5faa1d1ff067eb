#include "app/servidor_http.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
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
// 1024); "/pesada" es pesada y anota cuántas van a la vez; "/grande" contesta 32 MiB y
// "/mediana" 16 KiB; "/negativa" contesta 403 con "Connection: close". La cabecera X-Nice dice
// la cortesía (en Linux, el nice) del hilo que atendió; `hilos` guarda los hilos que atendieron.
class Servidor : public ::testing::Test {
 protected:
  void SetUp() override {
    auto escucha = ServidorHTTP::escuchar(0, ajustes);
    ASSERT_TRUE(escucha) << (escucha ? "" : escucha.error().Texto);
    servidor = std::move(escucha).valor();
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
                 {
                   std::lock_guard<std::mutex> l(hilosMu);
                   hilos.insert(std::this_thread::get_id());
                 }
                 Respuesta r;
                 if (p.Ruta == "/negativa") {
                   r.Estado = 403;
                   r.fijarCabecera("Connection", "close");
                 }
                 r.fijarCabecera("Content-Type", "text/plain");
                 r.fijarCabecera("X-Excedido", p.CuerpoExcedido ? "si" : "no");
                 r.fijarCabecera("X-Host", p.cabecera("Host"));
                 r.fijarCabecera("X-Nice", std::to_string(prueba::cortesiaDelHilo()));
                 r.fijarCabecera("X-Ruta", p.Ruta + "?" + p.Consulta);
                 r.Cuerpo = p.Metodo + ":" + p.Cuerpo;
                 if (p.Ruta == "/grande") r.Cuerpo = std::string(32u << 20, 'g');
                 if (p.Ruta == "/mediana") r.Cuerpo = std::string(16u << 10, 'm');
                 return r;
               },
               [](const Peticion& p) { return p.Ruta == "/pesada"; },
               [](const Peticion& p) { return p.Ruta == "/inmediata"; }};
    servidor->servir(std::move(s), nullptr);
  }

  // El servidor se para (y espera a sus hilos) antes de que se destruya lo que sus manejadores
  // tocan: los miembros se destruyen en orden inverso y `servidor` va antes que ellos.
  void TearDown() override { servidor.reset(); }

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
  std::mutex hilosMu;
  std::set<std::thread::id> hilos;

  // `n` conexiones que ya enviaron `peticion` (vacío si alguna falló).
  std::vector<std::unique_ptr<ConexionHTTP>> conexiones(int n, const std::string& peticion) {
    std::vector<std::unique_ptr<ConexionHTTP>> cs;
    for (int i = 0; i < n; ++i) {
      cs.push_back(std::make_unique<ConexionHTTP>(puerto));
      if (!cs.back()->enviar(peticion)) return {};
    }
    return cs;
  }

  // `n` peticiones a la vez, cada una en su conexión; cuántas dieron 200 con `cuerpo` (o con
  // cualquier cuerpo, si `cuerpo` es nullopt).
  int aLaVez(int n, const std::string& metodo, const std::string& ruta, const std::string& envio,
             const std::optional<std::string>& cuerpo) {
    std::vector<std::thread> clientes;
    std::atomic<int> correctas{0};
    for (int i = 0; i < n; ++i) {
      clientes.emplace_back([&] {
        const auto r = prueba::pedir(puerto, metodo, ruta, {}, envio);
        if (r && r->estado == 200 && (!cuerpo || r->cuerpo == *cuerpo)) ++correctas;
      });
    }
    for (auto& h : clientes) h.join();
    return correctas;
  }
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
  const auto enCurso = conexiones(4, "GET /lento HTTP/1.1\r\nHost: h\r\n\r\n");
  ASSERT_EQ(enCurso.size(), 4u);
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
  EXPECT_EQ(aLaVez(8, "POST", "/pesada", "abc", "POST:abc"), 8);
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

// Tope de dos conexiones: una conexión que quedara abierta tras su error se notaría enseguida.
class ServidorDosConexiones : public Servidor {
 protected:
  ServidorDosConexiones() { ajustes.MaxConexiones = 2; }
};

// Una línea de cabecera de 64 KiB o más (nombre, valor o trailer de un cuerpo por trozos), un
// bloque de cabeceras demasiado grande o demasiados campos: 431 y la conexión se cierra, sin
// quedar ocupando su sitio. Con dos conexiones como tope, cada caso se repite cuatro veces y
// al final una petición normal se contesta.
TEST_F(ServidorDosConexiones, CabecerasFueraDeLimites) {
  std::string muchosCampos;
  for (int i = 0; i < 1000; ++i) muchosCampos += "a:b\r\n";
  std::string bloque;
  for (int i = 0; i < 80; ++i) bloque += "X-" + std::to_string(i) + ": " + std::string(1000, 'v') + "\r\n";
  struct Caso {
    const char* nombre;
    std::string peticion;
  };
  const Caso casos[] = {
      {"valor de 65.534 bytes", "GET / HTTP/1.1\r\nHost: h\r\nX: " + std::string(65534, 'a') + "\r\n\r\n"},
      {"nombre de 70.000 bytes", "GET / HTTP/1.1\r\nHost: h\r\n" + std::string(70000, 'n') + ": v\r\n\r\n"},
      {"mil campos diminutos", "GET / HTTP/1.1\r\nHost: h\r\n" + muchosCampos + "\r\n"},
      {"bloque de 80 KB en campos de 1 KB", "GET / HTTP/1.1\r\nHost: h\r\n" + bloque + "\r\n"},
      {"trailer de 70.000 bytes",
       "POST /x HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n0\r\nX: " + std::string(70000, 't') +
           "\r\n\r\n"},
      {"trailer con mil campos",
       "POST /x HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nz\r\n0\r\n" + muchosCampos +
           "\r\n"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    for (int i = 0; i < 4; ++i) {
      ConexionHTTP con(puerto);
      std::thread envio([&] { con.enviar(c.peticion); });
      const auto r = con.leer(false, 3s);
      envio.join();
      ASSERT_TRUE(r) << "sin respuesta en la vuelta " << i;
      EXPECT_EQ(r->estado, 431);
      EXPECT_TRUE(con.esperarCierre(2s));
    }
  }
  EXPECT_EQ(atendidas, 0);
  // Cien campos pequeños todavía se admiten.
  std::vector<std::pair<std::string, std::string>> campos;
  for (int i = 0; i < 98; ++i) campos.emplace_back("X-" + std::to_string(i), "v");
  const auto r = prueba::pedir(puerto, "GET", "/bien", campos);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->estado, 200);
}

// Un manejador que contesta con "Connection: close" (las negativas de la guardia) cierra la
// conexión: las peticiones que el cliente encadenó detrás no se atienden.
TEST_F(Servidor, ConnectionCloseDelManejadorCierraLaConexion) {
  ConexionHTTP c(puerto);
  std::string encadenadas;
  for (int i = 0; i < 5; ++i) encadenadas += "GET /negativa HTTP/1.1\r\nHost: h\r\n\r\n";
  ASSERT_TRUE(c.enviar(encadenadas));
  const auto r = c.leer();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->estado, 403);
  EXPECT_EQ(r->cabecera("Connection"), "close");
  EXPECT_TRUE(c.esperarCierre(2s));
  EXPECT_EQ(atendidas, 1);
}

// Un cliente con ventana pequeña que encadena 600 peticiones y lee a 1 MB/s: cada respuesta de
// 16 KiB sale dentro del plazo de escritura (500 ms), pero las respuestas encadenadas comparten
// un solo plazo y la conexión se cierra mucho antes de la última (unos 10 s).
TEST_F(Servidor, UnLectorLentoNoRenuevaElPlazoDeEscritura) {
  ConexionHTTP c(puerto, 2048);
  ASSERT_TRUE(c.conectada());
  std::string encadenadas;
  for (int i = 0; i < 600; ++i) encadenadas += "GET /mediana HTTP/1.1\r\nHost: h\r\n\r\n";
  ASSERT_TRUE(c.enviar(encadenadas));
  constexpr std::size_t kTanda = 100'000;
  const auto inicio = std::chrono::steady_clock::now();
  std::size_t recibidos = 0;
  bool cerrada = false;
  while (!cerrada && std::chrono::steady_clock::now() - inicio < 6s) {
    std::size_t tanda = 0;
    while (tanda < kTanda) {
      const std::size_t n = c.leerAlgo(kTanda - tanda, 1s);
      if (n == 0) break;
      tanda += n;
    }
    recibidos += tanda;
    cerrada = tanda < kTanda;
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(cerrada) << "la conexión siguió abierta; recibidos " << recibidos;
  EXPECT_LT(recibidos, 600u * (16u << 10) / 2);
}

// Tope de cuatro conexiones con plazos largos: solo el tope decide qué conexión se cierra.
class ServidorTope : public Servidor {
 protected:
  ServidorTope() {
    ajustes.MaxConexiones = 4;
    ajustes.PlazoCabeceras = 10s;
    ajustes.PlazoCuerpo = 10s;
    ajustes.PlazoEscritura = 10s;
    ajustes.SinAvance = 200ms;
  }
};

// En el tope ceden su sitio las conexiones que no avanzan (una respuesta que nadie lee, cuerpos
// que gotean) y no la que acaba de llegar y aún no envió su petición.
TEST_F(ServidorTope, LasQueNoAvanzanCedenAntesQueLaRecienLlegada) {
  ConexionHTTP sinLeer(puerto, 4096);
  ASSERT_TRUE(sinLeer.enviar("GET /grande HTTP/1.1\r\nHost: h\r\n\r\n"));
  const auto goteos = conexiones(2, "POST /x HTTP/1.1\r\nHost: h\r\nContent-Length: 100\r\n\r\nab");
  ASSERT_EQ(goteos.size(), 2u);
  std::this_thread::sleep_for(400ms);  // las tres ya no avanzan
  ConexionHTTP recienLlegada(puerto);
  ASSERT_TRUE(recienLlegada.conectada());
  std::this_thread::sleep_for(50ms);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const auto r = prueba::pedir(puerto, "GET", "/otra");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->estado, 200);
  }
  ASSERT_TRUE(recienLlegada.enviar("GET /mia HTTP/1.1\r\nHost: h\r\n\r\n"));
  const auto mia = recienLlegada.leer(false, 2s);
  ASSERT_TRUE(mia) << "se cerró la conexión recién llegada";
  EXPECT_EQ(mia->estado, 200);
  // La respuesta sin leer fue la primera en irse.
  EXPECT_TRUE(sinLeer.esperarCierre(1s));
}

// Los manejadores corren en un grupo fijo de hilos: muchas peticiones lentas a la vez no
// crean un hilo cada una.
TEST_F(Servidor, LasPeticionesNoCreanHilos) {
  demora = 200ms;
  EXPECT_EQ(aLaVez(16, "GET", "/lento", "", std::nullopt), 16);
  std::lock_guard<std::mutex> l(hilosMu);
  EXPECT_LE(hilos.size(), ajustes.Hilos);
}

// Con el único hilo de los manejadores ocupado, una petición inmediata se contesta igual: la
// atiende el hilo de E/S.
TEST_F(Servidor, LasInmediatasNoEsperanAlGrupoDeHilos) {
  demora = 1500ms;
  const auto lentas = conexiones(static_cast<int>(ajustes.Hilos), "GET /lento HTTP/1.1\r\nHost: h\r\n\r\n");
  ASSERT_EQ(lentas.size(), ajustes.Hilos);
  std::this_thread::sleep_for(100ms);
  const auto inicio = std::chrono::steady_clock::now();
  const auto r = prueba::pedir(puerto, "GET", "/inmediata");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->estado, 200);
  EXPECT_LT(std::chrono::steady_clock::now() - inicio, 1s);
  const auto otra = prueba::pedir(puerto, "GET", "/otra");  // esta sí espera a un hilo libre
  ASSERT_TRUE(otra);
  EXPECT_GE(std::chrono::steady_clock::now() - inicio, 1s);
}

// Turnos de petición pesada con un plazo de espera corto y un cuerpo con plazo largo.
class ServidorTurnos : public Servidor {
 protected:
  ServidorTurnos() {
    ajustes.PlazoTurno = 300ms;
    ajustes.PlazoCuerpo = 10s;
  }
};

// Quien espera turno más de su plazo recibe 503 y la conexión se cierra; las que tenían
// turno terminan bien.
TEST_F(ServidorTurnos, LaEsperaDeTurnoTienePlazo) {
  demora = 1500ms;
  const auto conTurno = conexiones(2, "POST /pesada HTTP/1.1\r\nHost: h\r\nContent-Length: 3\r\n\r\nabc");
  ASSERT_EQ(conTurno.size(), 2u);
  std::this_thread::sleep_for(100ms);
  ConexionHTTP espera(puerto);
  const auto inicio = std::chrono::steady_clock::now();
  ASSERT_TRUE(espera.enviar("POST /pesada HTTP/1.1\r\nHost: h\r\nContent-Length: 3\r\n\r\nabc"));
  const auto r = espera.leer(false, 3s);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->estado, 503);
  EXPECT_LT(std::chrono::steady_clock::now() - inicio, 1200ms);
  EXPECT_TRUE(espera.esperarCierre(2s));
  for (auto& c : conTurno) {
    const auto ok = c->leer();
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->estado, 200);
  }
  EXPECT_EQ(atendidas, 2);
}

// Dos cuerpos que gotean un byte cada 100 ms pierden su turno enseguida: una petición pesada
// normal no espera al plazo del cuerpo (10 s).
TEST_F(ServidorTurnos, UnCuerpoQueGoteaNoRetieneElTurno) {
  auto goteos = conexiones(2, "POST /pesada HTTP/1.1\r\nHost: h\r\nContent-Length: 100\r\n\r\n");
  ASSERT_EQ(goteos.size(), 2u);
  std::optional<prueba::RespuestaHTTP> r;
  std::chrono::steady_clock::duration espera{};
  {
    prueba::Goteo goteo(goteos, "x");
    std::this_thread::sleep_for(100ms);
    const auto inicio = std::chrono::steady_clock::now();
    r = prueba::pedir(puerto, "POST", "/pesada", {}, "abc");
    espera = std::chrono::steady_clock::now() - inicio;
  }
  ASSERT_TRUE(r);
  EXPECT_EQ(r->estado, 200);
  EXPECT_LT(espera, 2s);
  for (auto& g : goteos) EXPECT_TRUE(g->esperarCierre(1s));
}

TEST(ServidorEscuchar, ErroresAlEnlazar) {
  auto escucha = ServidorHTTP::escuchar(0);
  ASSERT_TRUE(escucha);
  const auto primero = std::move(escucha).valor();
  const auto ocupado = ServidorHTTP::escuchar(primero->puerto());
  EXPECT_FALSE(ocupado);
  const std::string error = ocupado ? "" : ocupado.error().Texto;
  EXPECT_NE(error.find("127.0.0.1:" + std::to_string(primero->puerto())), std::string::npos) << error;
  EXPECT_FALSE(ServidorHTTP::escuchar(65536));
  EXPECT_FALSE(ServidorHTTP::escuchar(-1));
}

}  // namespace
}  // namespace trovak
