// El programa en marcha frente a un proceso local hostil, sin token: conexiones mudas con
// pocos descriptores, un cuerpo por trozos que nunca termina, líneas de cabecera enormes o
// miles de cabeceras diminutas, lectores que no leen, una avalancha de peticiones, y cuerpos
// de análisis cuya forma multiplicaría la memoria (12 MiB de [0,0,…], 8 MiB de comas en un
// CSV); con token, cuerpos que gotean. Cada prueba arranca su propio programa.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "../apoyo/socket_local.h"
#include "../app/cliente_prueba.h"
#include "comun/json_escritor.h"
#include "programa_en_marcha.h"
#include "trovak/configuracion.h"

namespace trovak {
namespace {

using namespace std::chrono_literals;
using prueba::leerFixtura;
using prueba::ProgramaEnMarcha;

// Con sanitizadores la memoria del programa no se compara con los topes de la compilación normal.
constexpr bool kSanitizado = TROVAK_SANITIZADO;

// Pico de memoria residente del proceso (VmHWM), en MiB.
double picoMiB(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  for (std::string linea; std::getline(f, linea);) {
    if (linea.rfind("VmHWM:", 0) == 0) return std::stod(linea.substr(6)) / 1024.0;
  }
  return 0;
}

// Hilos del proceso ahora (Threads de /proc/<pid>/status).
int hilosDe(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  for (std::string linea; std::getline(f, linea);) {
    if (linea.rfind("Threads:", 0) == 0) return std::stoi(linea.substr(8));
  }
  return 0;
}

class Resistencia : public ::testing::Test {
 protected:
  void SetUp() override {
    programa_ = std::make_unique<ProgramaEnMarcha>("/tmp/trovak_resistencia_");
    ASSERT_TRUE(programa_->listo()) << "el programa no dio su dirección";
  }

  int puerto() const { return programa_->direccion.puerto; }
  pid_t pid() const { return programa_->proceso->pid(); }

  std::optional<prueba::RespuestaHTTP> hola() const {
    return prueba::pedir(puerto(), "GET", "/api/hola", {{"X-Token", programa_->direccion.token}});
  }

  // `n` peticiones a /api/hola con el token, una tras otra; cuántas dieron 200 con el texto.
  int holasCorrectas(int n) const {
    int correctas = 0;
    for (int i = 0; i < n; ++i) {
      const auto r = hola();
      if (r && r->estado == 200 && r->cuerpo == config::textoHola) ++correctas;
    }
    return correctas;
  }

  std::string host() const { return "127.0.0.1:" + std::to_string(puerto()); }

  std::unique_ptr<ProgramaEnMarcha> programa_;
};

// Una línea de cabecera de 64 KiB o más hacía lanzar al analizador: la conexión quedaba colgada
// para siempre (y su memoria), y 32 de ellas llenaban el tope hasta que todo recibía 503. Lo
// mismo para un bloque de miles de cabeceras diminutas. Ahora cada una recibe 431 y se cierra,
// y /api/hola sigue contestando.
TEST_F(Resistencia, CabecerasEnormesOMuchasSinToken) {
  std::string diminutas;
  while (diminutas.size() < (1u << 20)) diminutas += "a:b\r\n";
  const std::string largas[] = {"X: " + std::string(65534, 'a') + "\r\n", diminutas};
  for (const std::string& cabeceras : largas) {
    SCOPED_TRACE(cabeceras.size());
    for (int i = 0; i < 40; ++i) {
      prueba::ConexionHTTP c(puerto());
      std::thread envio(
          [&] { c.enviar("GET /api/hola HTTP/1.1\r\nHost: " + host() + "\r\n" + cabeceras + "\r\n"); });
      const auto r = c.leer(false, 5s);
      envio.join();
      ASSERT_TRUE(r) << "sin respuesta en la vuelta " << i;
      EXPECT_EQ(r->estado, 431);
    }
    EXPECT_EQ(holasCorrectas(5), 5);
  }
  if (!kSanitizado) {
    EXPECT_LT(picoMiB(pid()), 150.0);
  }
}

// 32 conexiones con ventana pequeña que encadenan 1000 GET /api/hola sin token y nunca leen: la
// primera negativa cierra cada una, y las peticiones con token siguen contestando.
TEST_F(Resistencia, LectoresQueNoLeenSinToken) {
  std::string encadenadas;
  for (int i = 0; i < 1000; ++i) encadenadas += "GET /api/hola HTTP/1.1\r\nHost: " + host() + "\r\n\r\n";
  std::vector<std::unique_ptr<prueba::ConexionHTTP>> lectores;
  std::vector<std::thread> envios;
  for (int i = 0; i < 32; ++i) {
    lectores.push_back(std::make_unique<prueba::ConexionHTTP>(puerto(), 2048));
    envios.emplace_back([&c = *lectores.back(), &encadenadas] { c.enviar(encadenadas); });
  }
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(holasCorrectas(50), 50);
  const auto pagina = prueba::pedir(puerto(), "GET", "/?t=" + programa_->direccion.token, {{"Host", host()}});
  ASSERT_TRUE(pagina);
  EXPECT_EQ(pagina->estado, 200);
  for (auto& c : lectores) EXPECT_TRUE(c->esperarCierre(3s));
  for (auto& e : envios) e.join();
}

// Una avalancha de peticiones sin token en 30 conexiones no crea hilos: los manejadores corren
// en un grupo fijo (antes, un hilo por petición y miles a la vez).
TEST_F(Resistencia, AvalanchaSinTokenSinHilosNuevos) {
  ASSERT_TRUE(hola());
  const int enReposo = hilosDe(pid());
  std::atomic<bool> parar{false};
  std::atomic<int> maximo{0};
  std::thread medidor([&] {
    while (!parar) {
      maximo = std::max(maximo.load(), hilosDe(pid()));
      std::this_thread::sleep_for(2ms);
    }
  });
  std::vector<std::thread> avalancha;
  for (int i = 0; i < 30; ++i) {
    avalancha.emplace_back([&] {
      for (int k = 0; k < 100; ++k) prueba::pedir(puerto(), "GET", "/api/v2/estado");
    });
  }
  const int correctas = holasCorrectas(20);
  for (auto& h : avalancha) h.join();
  parar = true;
  medidor.join();
  EXPECT_EQ(correctas, 20);
  EXPECT_LE(maximo, enReposo);
}

// Con token, cuerpos que gotean un byte cada 100 ms: 16 en /api/v2/detener y 16 en
// /api/v2/correlacion (pesada). Ni llenan el tope ni retienen los turnos de análisis: /api/hola
// contesta siempre y una correlación normal se atiende en segundos (antes, un turno quedaba
// retenido 10 s por cada cuerpo lento).
TEST_F(Resistencia, CuerposQueGoteanConToken) {
  std::vector<std::unique_ptr<prueba::ConexionHTTP>> goteos;
  for (const char* ruta : {"/api/v2/detener", "/api/v2/correlacion"}) {
    for (int i = 0; i < 16; ++i) {
      goteos.push_back(std::make_unique<prueba::ConexionHTTP>(puerto()));
      goteos.back()->enviar(std::string("POST ") + ruta + " HTTP/1.1\r\nHost: " + host() +
                            "\r\nX-Token: " + programa_->direccion.token +
                            "\r\nContent-Type: application/json\r\nContent-Length: 1000\r\n\r\n");
    }
  }
  prueba::Goteo goteo(goteos, " ");
  std::this_thread::sleep_for(300ms);
  const auto inicio = std::chrono::steady_clock::now();
  const prueba::ResultadoPost r = programa_->post("/api/v2/correlacion", "{}");
  const auto espera = std::chrono::steady_clock::now() - inicio;
  const int correctas = holasCorrectas(30);
  EXPECT_EQ(r.estado, 400);
  EXPECT_LT(espera, 6s);
  EXPECT_EQ(correctas, 30);
}

// Cada conexión gastaba cuatro descriptores: con 256, unas 255 conexiones mudas agotaban
// los descriptores y el programa abortaba. Ahora aguanta 300 y sigue contestando.
TEST_F(Resistencia, TrescientasConexionesMudasConPocosDescriptores) {
  const rlimit limite{256, 256};
  ASSERT_EQ(::prlimit(pid(), RLIMIT_NOFILE, &limite, nullptr), 0);
  std::vector<int> mudas;
  for (int i = 0; i < 300; ++i) {
    const int s = prueba::conectarBucleLocal(puerto());
    if (s >= 0) mudas.push_back(s);
  }
  EXPECT_EQ(mudas.size(), 300u);
  std::this_thread::sleep_for(300ms);  // que el programa las acepte
  const auto inicio = std::chrono::steady_clock::now();
  const auto r = hola();
  ASSERT_TRUE(r) << "el programa no contestó: " << programa_->proceso->errores();
  EXPECT_EQ(r->estado, 200);
  EXPECT_EQ(r->cuerpo, config::textoHola);
  EXPECT_LT(std::chrono::steady_clock::now() - inicio, 2s);
  for (int s : mudas) ::close(s);
  EXPECT_FALSE(programa_->proceso->esperarSalida(100ms)) << programa_->proceso->errores();
}

// Un cuerpo por trozos que nunca termina, sin token (y con un Host ajeno), no retiene la
// conexión: la guardia contesta sin leerlo y la conexión se cierra enseguida.
TEST_F(Resistencia, CuerpoPorTrozosSinFinYSinToken) {
  for (const std::string& host : {"127.0.0.1:" + std::to_string(puerto()), std::string("ajeno.example")}) {
    SCOPED_TRACE(host);
    prueba::ConexionHTTP c(puerto());
    ASSERT_TRUE(c.enviar("POST /api/v2/correlacion HTTP/1.1\r\nHost: " + host +
                         "\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n"));
    const auto r = c.leer(false, 5s);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->estado, 403);
    const auto cierre = c.esperarCierre(15s);
    ASSERT_TRUE(cierre) << "la conexión sigue abierta";
    EXPECT_LT(*cierre, 2s);
  }
}

// Cuerpos cuya forma multiplicaba la memoria: la misma respuesta de siempre, sin que el pico de
// memoria del programa pase de 150 MiB (antes, casi 1 GB con los 12 MiB de ceros y unos 300 MB
// con las comas). Con sanitizadores la memoria no es comparable y solo se miran las respuestas.
TEST_F(Resistencia, CuerposQueMultiplicabanLaMemoria) {
  std::string ceros = "[0";
  while (ceros.size() + 3 <= 12'582'912) ceros += ",0";
  ceros += "]";
  const std::string comas(8'388'608 - 64, ',');
  const std::string red = leerFixtura("analisis/corrida_wifi.json");
  const std::string vistas = leerFixtura("ingreso/reporte_valido.json");
  const std::string cabeceraTelemetria =
      "timestamp_utc,boot_id,TcpExt_ListenDrops,TcpExt_ListenOverflows,"
      "TcpExt_TCPSynRetrans\n";
  struct Caso {
    const char* nombre;
    std::string ruta;
    std::string cuerpo;
    const char* error;
  };
  const Caso casos[] = {
      {"12 MiB de [0,0,…]", "/api/v2/correlacion", ceros, "JSON inválido o demasiado grande"},
      {"cabecera de comas, telemetría", "/api/v2/correlacion",
       "{\"reporte\":" + red + ",\"csv\":" + cadenaJSON(comas) + "}", "cabecera CSV inválida"},
      {"fila de comas, telemetría", "/api/v2/correlacion",
       "{\"reporte\":" + red +
           ",\"csv\":" + cadenaJSON(cabeceraTelemetria + comas.substr(cabeceraTelemetria.size())) + "}",
       "formato CSV inválido"},
      {"cabecera de comas, Apache", "/api/v21/correlacion",
       "{\"reporte\":" + vistas + ",\"csv\":" + cadenaJSON(comas) + "}",
       "CSV agregado Apache inválido o fuera de límites"},
      {"cabecera de comas, PHP-FPM", "/api/v21/correlacion-fpm",
       "{\"reporte\":" + vistas + ",\"csv\":" + cadenaJSON("utc_minuto,clase,conteo\n" + comas.substr(32)) +
           "}",
       "CSV agregado PHP-FPM inválido o fuera de límites"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    const prueba::ResultadoPost r = programa_->post(c.ruta, c.cuerpo);
    EXPECT_EQ(r.estado, 400);
    EXPECT_EQ(r.cuerpo, (nlohmann::json{{"error", c.error}}));
  }
  if (!kSanitizado) {
    EXPECT_LT(picoMiB(pid()), 150.0);
  }
}

}  // namespace
}  // namespace trovak
