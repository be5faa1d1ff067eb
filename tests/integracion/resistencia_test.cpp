// El programa en marcha frente a un proceso local hostil, sin token: conexiones mudas con
// pocos descriptores, un cuerpo por trozos que nunca termina, y cuerpos de análisis cuya
// forma multiplicaría la memoria (12 MiB de [0,0,…], 8 MiB de comas en un CSV). Cada prueba
// arranca su propio programa.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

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

// Conexión TCP cruda a 127.0.0.1 que no envía nada; -1 si no se pudo.
int conectarMuda(int puerto) {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  sockaddr_in dir{};
  dir.sin_family = AF_INET;
  dir.sin_port = htons(static_cast<std::uint16_t>(puerto));
  dir.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(s, reinterpret_cast<sockaddr*>(&dir), sizeof dir) != 0) {
    ::close(s);
    return -1;
  }
  return s;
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

  std::unique_ptr<ProgramaEnMarcha> programa_;
};

// Cada conexión gastaba cuatro descriptores: con 256, unas 255 conexiones mudas agotaban
// los descriptores y el programa abortaba. Ahora aguanta 300 y sigue contestando.
TEST_F(Resistencia, TrescientasConexionesMudasConPocosDescriptores) {
  const rlimit limite{256, 256};
  ASSERT_EQ(::prlimit(pid(), RLIMIT_NOFILE, &limite, nullptr), 0);
  std::vector<int> mudas;
  for (int i = 0; i < 300; ++i) {
    const int s = conectarMuda(puerto());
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
