// Casos de extremo a extremo propios del motor de DevTools, con el chromium de Debian bajo
// Xvfb dentro de un banco de red creado por la prueba y el ERP simulado en erp.trovak.test:
// la persona cierra la ventana del navegador a mitad de la medición, y ningún paquete del
// espacio del cliente va a otro sitio que al puerto 443 del ERP (contado con nftables).
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "banco_red.h"
#include "ingreso/lector_json.h"
#include "ingreso/reporte_vistas.h"
#include "ingreso/validacion_vistas.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace trovak::pruebas {
namespace {

constexpr const char* kSesion = "0123456789abcdef01234567";
constexpr const char* kTitulo = "^Trovak · Medición de ingreso$";
constexpr const char* kTituloPregunta = "^Guardar resultado$";
constexpr const char* kTituloPaginas = "^(Ingreso|Inicio)$";  // la ventana de chromium con el ERP

class MotorCDPE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto motivo = BancoRed::motivoNoDisponible()) GTEST_SKIP() << *motivo;
    for (const char* p : {"Xvfb", "xdotool", "dbus-daemon", "nft", "chromium", "certutil"}) {
      if (!existePrograma(p)) GTEST_SKIP() << "falta " << p << " (scripts/instalar-dependencias --pruebas)";
    }
    std::string error;
    banco_ = BancoRed::crear(error);
    ASSERT_NE(banco_, nullptr) << error;
    dir_ = banco_->carpeta();
    const std::string ca = rutaCAPruebas();
    ASSERT_FALSE(ca.empty()) << "esta compilación no tiene TROVAK_CA_PRUEBAS";
    ASSERT_EQ(banco_
                  ->ejecutar(banco_->cliente(),
                             {TROVAK_GENERAR_CERTIFICADOS, ca, kHostERP.nombre, kHostGoogle.nombre}, 30s)
                  .codigo,
              0);
    registro_ = dir_ + "/erp.jsonl";
    ASSERT_GT(banco_->iniciar(
                  banco_->servidor(),
                  {TROVAK_ERP_SIMULADO, "--certificados", fs::path(ca).parent_path().string(), "--registro",
                   registro_, "--escucha", std::string(kHostERP.ip) + ":" + kHostERP.nombre, "--escucha",
                   std::string(kHostGoogle.ip) + ":" + kHostGoogle.nombre},
                  "listo", 15s, error),
              0)
        << error;
    ASSERT_TRUE(banco_->esperarPuerto(kHostERP.ip, 443, 10s));
    display_ = banco_->iniciarPantalla("1280x900x24", error);
    ASSERT_FALSE(display_.empty()) << error;
  }

  // El navegador privado como lo arranca el lanzador: entorno cerrado, perfil nuevo.
  void lanzar() {
    carpetaF_ = dir_ + "/quelmar-browser22-prueba";
    fs::create_directories(carpetaF_ + "/home");
    salida_ = dir_ + "/salida.txt";
    pid_ = banco_->iniciar(
        banco_->cliente(),
        {"sh", "-c",
         "exec env -i DISPLAY=" + display_ + " HOME=" + carpetaF_ +
             "/home LANG=C.UTF-8 PATH=/usr/bin:/bin TMPDIR=" + carpetaF_ + " '" + TROVAK_NAVEGADOR_PRIVADO +
             "' --sesion " + kSesion + " --enlace cable --profile " + carpetaF_ + "/profile >" + salida_ +
             " 2>/dev/null"},
        "", 0ms, error_);
    ASSERT_GT(pid_, 0) << error_;
  }

  ResultadoProceso x(std::vector<std::string> orden, std::chrono::milliseconds plazo = 15s) {
    orden.insert(orden.begin(), {"env", "DISPLAY=" + display_});
    return banco_->ejecutar(banco_->cliente(), orden, plazo);
  }
  std::string ventana(const char* titulo, std::chrono::milliseconds plazo = 20s) {
    std::istringstream s(x({"xdotool", "search", "--sync", "--name", titulo}, plazo).salida);
    std::string id;
    s >> id;
    return id;
  }
  void teclas(const std::string& id, const std::string& t) {
    x({"xdotool", "windowfocus", "--sync", id, "key", "--clearmodifiers", t});
  }
  bool esperarPedido(const std::string& ruta, std::chrono::milliseconds plazo) {
    for (const auto hasta = std::chrono::steady_clock::now() + plazo;
         std::chrono::steady_clock::now() < hasta; std::this_thread::sleep_for(100ms)) {
      std::ifstream f(registro_);
      for (std::string l; std::getline(f, l);) {
        const auto j = nlohmann::json::parse(l, nullptr, false);
        if (j.is_object() && j.value("ruta", "") == ruta) return true;
      }
    }
    return false;
  }
  std::string salida() const {
    std::ifstream f(salida_);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }

  std::unique_ptr<BancoRed> banco_;
  std::string dir_, registro_, display_, carpetaF_, salida_, error_;
  pid_t pid_ = -1;
};

TEST_F(MotorCDPE2E, CerrarLaVentanaDelNavegadorTerminaLaMedicionYDejaGuardarLoMedido) {
  lanzar();
  const std::string control = ventana(kTitulo);
  ASSERT_FALSE(control.empty()) << "no apareció la ventana de control";
  teclas(control, "alt+i");
  ASSERT_TRUE(esperarPedido("/v4/web/login.php", 30s));
  const std::string pagina = ventana(kTituloPaginas);
  ASSERT_FALSE(pagina.empty()) << "no apareció la ventana de chromium";
  teclas(pagina, "ctrl+w");  // la persona cierra la ventana del navegador

  // Chromium se va; la ventana de control sigue abierta con la medición terminada.
  for (int i = 0; i < 50 && !x({"xdotool", "search", "--name", kTituloPaginas}).salida.empty(); ++i)
    std::this_thread::sleep_for(100ms);
  EXPECT_EQ(x({"xdotool", "search", "--name", kTituloPaginas}).salida, "");
  EXPECT_FALSE(banco_->esperar(pid_, 1s).has_value())
      << "el navegador privado terminó con la ventana del navegador";
  fs::create_directories(TROVAK_DIR_ARTEFACTOS);
  x({"import", "-window", "root", std::string(TROVAK_DIR_ARTEFACTOS) + "/interrumpido.png"});

  // "Guardar" ya responde: se guarda lo medido, que pasa la validación del programa.
  teclas(control, "alt+g");
  const std::string pregunta = ventana(kTituloPregunta, 10s);
  ASSERT_FALSE(pregunta.empty()) << "Guardar no respondió tras el cierre del navegador";
  teclas(pregunta, "alt+s");
  ASSERT_EQ(banco_->esperar(pid_, 20s), std::optional<int>(0));
  const std::string informe = salida();
  ReporteVistasV21 r;
  const auto lectura = leerDocumentoJSONEstricto(informe, r);
  ASSERT_TRUE(lectura.ok()) << lectura.Texto << "\n" << informe;
  EXPECT_FALSE(validarVistasV21(r).has_value()) << informe;
  EXPECT_EQ(r.Estado, "detenido");
  ASSERT_FALSE(r.Peticiones.empty());
  EXPECT_EQ(r.Peticiones.front().Paso, "entrada_v4");
}

TEST_F(MotorCDPE2E, NingunPaqueteDelClienteVaAOtroSitioQueAlERP) {
  // Contadores en la salida del espacio del cliente (también por lo): solo TCP al 443 del ERP
  // y las respuestas de conexiones ya abiertas quedan fuera de la cuenta.
  const std::string erp = std::string("ip daddr ") + kHostERP.ip + " tcp dport 443 accept";
  for (const std::string& orden :
       {std::string("add table inet trovakcdp"),
        std::string("add chain inet trovakcdp salida { type filter hook output priority 0; }"),
        "add rule inet trovakcdp salida " + erp,
        std::string("add rule inet trovakcdp salida ct state established,related accept"),
        std::string("add rule inet trovakcdp salida counter")}) {
    SCOPED_TRACE(orden);
    ASSERT_EQ(banco_->ejecutar(banco_->cliente(), {"sh", "-c", "nft '" + orden + "'"}, 10s).codigo, 0);
  }
  auto paquetes = [&] {
    const auto r = banco_->ejecutar(banco_->cliente(), {"nft", "list", "table", "inet", "trovakcdp"}, 10s);
    std::smatch m;
    return std::regex_search(r.salida, m, std::regex("counter packets ([0-9]+)")) ? std::stoi(m[1]) : -1;
  };
  ASSERT_EQ(paquetes(), 0);

  lanzar();
  const std::string control = ventana(kTitulo);
  ASSERT_FALSE(control.empty());
  teclas(control, "alt+i");
  ASSERT_TRUE(esperarPedido("/v4/web/ajax.php?module=Dashboard&controller=Dashboard&function=read", 30s));
  // En la pantalla de inicio, un clic de la persona: ventana emergente, ubicación, descarga y
  // un enlace a otro host, todo rechazado.
  const std::string pagina = ventana(kTituloPaginas);
  ASSERT_FALSE(pagina.empty());
  x({"xdotool", "mousemove", "--window", pagina, "400", "300", "click", "1"});
  ASSERT_TRUE(esperarPedido("/v4/web/resultado.php?sigue=%2Fv4%2Fweb%2Findex.php", 15s));
  EXPECT_TRUE(esperarPedido("/v4/web/resultado.php?emergente=bloqueada", 1s));
  EXPECT_FALSE(esperarPedido("/v4/web/emergente.php", 1s));

  // Ni DNS, ni TCP, ni UDP a ningún otro host, ni a lo; ningún puerto a la escucha.
  EXPECT_EQ(paquetes(), 0);
  EXPECT_EQ(banco_->ejecutar(banco_->cliente(), {"ss", "-H", "-ltnu"}, 10s).salida, "");
  teclas(control, "alt+c");
  EXPECT_EQ(banco_->esperar(pid_, 20s), std::optional<int>(0));
  EXPECT_EQ(salida(), "");
  // Lo que escribió la corrida quedó dentro del perfil.
  std::vector<std::string> fuera;
  for (const auto& e : fs::directory_iterator(carpetaF_)) fuera.push_back(e.path().filename().string());
  std::sort(fuera.begin(), fuera.end());
  EXPECT_EQ(fuera, (std::vector<std::string>{"home", "profile"}));
  EXPECT_TRUE(fs::is_empty(carpetaF_ + "/home"));

  // Los contadores cuentan: un datagrama al otro host sí aparece.
  banco_->ejecutar(banco_->cliente(),
                   {"bash", "-c", std::string("echo x > /dev/udp/") + kHostGoogle.ip + "/9"}, 5s);
  EXPECT_GE(paquetes(), 1);
}

}  // namespace
}  // namespace trovak::pruebas
