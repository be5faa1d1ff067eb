// Los programas de prueba del banco y sus gemelos de Windows bajo wine64 en el espacio del
// cliente: resolución con el archivo hosts del banco y conexiones TCP a través del router. Y la
// guarda de cmake/wine-ejecutar: admite el conjunto cerrado del banco y niega un espacio que
// puede llevar fuera de él.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "banco_red.h"

namespace trovak::pruebas {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;

class ConexionEnBanco : public ::testing::TestWithParam<Plataforma> {
 protected:
  void SetUp() override {
    if (auto motivo = BancoRed::motivoNoDisponible()) GTEST_SKIP() << *motivo;
    if (GetParam() == Plataforma::windows)
      if (auto motivo = BancoRed::motivoSinWindows()) GTEST_SKIP() << *motivo;
    std::string error;
    banco_ = BancoRed::crear(error);
    ASSERT_TRUE(banco_) << error;
    ASSERT_TRUE(banco_->iniciarServidoresHTTPS(error)) << error;
  }

  // Corre conexion_prueba (o su gemelo de Windows) en el cliente y lee su línea JSON.
  json correr(const std::vector<std::string>& args) {
    std::vector<std::string> argv;
    if (GetParam() == Plataforma::linux) {
      argv = {TROVAK_CONEXION_PRUEBA};
    } else {
      std::string error;
      argv = banco_->ordenWindows("conexion_prueba", error);
      EXPECT_FALSE(argv.empty()) << error;
      if (argv.empty()) return json::object();
    }
    argv.insert(argv.end(), args.begin(), args.end());
    // Bajo Wine el primer gemelo de un banco arranca su wineserver (unos segundos).
    const ResultadoProceso r = banco_->ejecutar(banco_->cliente(), argv, 60s);
    EXPECT_EQ(r.codigo, 0) << r.salida;
    const auto linea = r.salida.substr(0, r.salida.find('\n'));
    const json j = json::parse(linea, nullptr, false);
    EXPECT_TRUE(j.is_object()) << r.salida;
    return j.is_object() ? j : json::object();
  }

  std::unique_ptr<BancoRed> banco_;
};

TEST_P(ConexionEnBanco, ResuelveConElArchivoHostsDelCliente) {
  struct Caso {
    std::string host;
    json esperado;
  };
  const Caso casos[] = {
      {kHostERP.nombre, json::array({kHostERP.ip})},
      {kHostH2.nombre, json::array({kHostH2.ip})},
      // Un nombre que no está en el archivo hosts falla sin consultar ningún DNS.
      {"no-existe.trovak.test", nullptr},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(correr({"resolver", c.host}).value("ips", json("sin respuesta")), c.esperado);
  }
}

TEST_P(ConexionEnBanco, ConectaPorElRouterAlServidor) {
  struct Caso {
    const char* ip;
    bool conectado;
  };
  const Caso casos[] = {
      {kHostERP.ip, true},   // servidor HTTPS del banco
      {kHostNTP.ip, false},  // la dirección existe pero nadie escucha en 443: rechazo
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.ip);
    const json r = correr({"conectar", c.ip, "443"});
    EXPECT_EQ(r.value("conectado", !c.conectado), c.conectado) << r.dump();
    if (!c.conectado) {
      EXPECT_FALSE(r.value("error", std::string()).empty()) << r.dump();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Linux, ConexionEnBanco, ::testing::Values(Plataforma::linux));
INSTANTIATE_TEST_SUITE_P(Windows, ConexionEnBanco, ::testing::Values(Plataforma::windows));

// La guarda de wine-ejecutar (--comprobar: 0 si admite el espacio, 1 si lo niega). No arranca
// Wine: vale también sin la compilación para Windows.
class GuardaDeWine : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto motivo = BancoRed::motivoNoDisponible()) GTEST_SKIP() << *motivo;
    std::string error;
    banco_ = BancoRed::crear(error);
    ASSERT_TRUE(banco_) << error;
  }

  int comprobar(const std::string& espacio) {
    return banco_->ejecutar(espacio, {TROVAK_WINE_EJECUTAR, "--comprobar"}, 20s).codigo;
  }

  void en(const std::string& espacio, const std::vector<std::string>& argv) {
    const ResultadoProceso r = banco_->ejecutar(espacio, argv, 10s);
    ASSERT_EQ(r.codigo, 0) << argv.front() << ": " << r.salida;
  }

  std::unique_ptr<BancoRed> banco_;
};

TEST_F(GuardaDeWine, AdmiteElBancoCerrado) {
  // El cliente tiene ruta por defecto hacia el router, pero todo el conjunto es veth entre
  // sus propios espacios; el router no tiene ruta por defecto.
  EXPECT_EQ(comprobar(banco_->cliente()), 0);
  EXPECT_EQ(comprobar(banco_->router()), 0);
}

TEST_F(GuardaDeWine, NiegaUnaInterfazQuePuedeSalir) {
  // Otro tipo de interfaz en el router (un puente): el cliente ya no se admite.
  en(banco_->router(), {"ip", "link", "add", "tvkpuente", "type", "bridge"});
  EXPECT_EQ(comprobar(banco_->cliente()), 1);
  en(banco_->router(), {"ip", "link", "del", "tvkpuente"});
  EXPECT_EQ(comprobar(banco_->cliente()), 0);

  // Un veth del servidor hacia un espacio sin nombre (como el de la máquina vista desde el
  // banco): tampoco.
  std::string error;
  const pid_t anonimo =
      banco_->iniciar(banco_->servidor(), {"unshare", "--net", "sleep", "120"}, "", 0ms, error);
  ASSERT_GT(anonimo, 0) << error;
  // Cuando el proceso ya es sleep, unshare ya creó el espacio nuevo.
  for (int i = 0; i < 100; ++i) {
    std::ifstream f("/proc/" + std::to_string(anonimo) + "/comm");
    std::string comm;
    std::getline(f, comm);
    if (comm == "sleep") break;
    std::this_thread::sleep_for(20ms);
  }
  const ResultadoProceso r = banco_->ejecutar(banco_->servidor(),
                                              {"ip", "link", "add", "tvkfuera", "type", "veth", "peer",
                                               "name", "tvkotro", "netns", std::to_string(anonimo)},
                                              10s);
  ASSERT_EQ(r.codigo, 0) << r.salida;
  EXPECT_EQ(comprobar(banco_->cliente()), 1);
}

TEST_F(GuardaDeWine, NiegaElEspacioDeLaMaquina) {
  std::ifstream rutas("/proc/net/route");
  bool porDefecto = false;
  std::string linea;
  std::getline(rutas, linea);
  for (std::string iface, destino; rutas >> iface >> destino; std::getline(rutas, linea))
    porDefecto = porDefecto || destino == "00000000";
  if (!porDefecto) GTEST_SKIP() << "la máquina no tiene ruta por defecto: no hay salida que negar";
  const std::string orden = std::string("'") + TROVAK_WINE_EJECUTAR + "' --comprobar";
  const int estado = std::system(orden.c_str());
  ASSERT_TRUE(WIFEXITED(estado));
  EXPECT_EQ(WEXITSTATUS(estado), 1);
}

}  // namespace
}  // namespace trovak::pruebas
