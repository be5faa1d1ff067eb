// Lo común a los casos de extremo a extremo del navegador privado en el banco de red: el
// ERP simulado por HTTPS (erp.trovak.test y, para los enlaces a otro host, google.trovak.test),
// Xvfb en el espacio del cliente, el navegador lanzado como lo hace el lanzador (entorno
// cerrado, perfil nuevo) y la ventana manejada con xdotool. TROVAK_NAVEGADOR_PRIVADO es el
// ejecutable (o el envoltorio que elige el motor de DevTools).
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "banco_red.h"

namespace trovak::pruebas {

using namespace std::chrono_literals;

inline constexpr const char* kSesionPrueba = "0123456789abcdef01234567";
inline constexpr const char* kTituloControl = "^Trovak · Medición de ingreso$";
inline constexpr const char* kTituloGuardar = "^Guardar resultado$";

class NavegadorEnBanco : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    if (auto motivo = BancoRed::motivoNoDisponible()) GTEST_SKIP() << *motivo;
    for (const char* p : {"Xvfb", "xdotool", "nft", "dbus-daemon"}) {
      if (!existePrograma(p)) GTEST_SKIP() << "falta " << p << " (scripts/instalar-dependencias --pruebas)";
    }
    std::string error;
    banco_ = BancoRed::crear(error);
    ASSERT_NE(banco_, nullptr) << error;
    dir_ = banco_->carpeta();
    const std::string ca = rutaCAPruebas();
    ASSERT_FALSE(ca.empty()) << "esta compilación no tiene TROVAK_CA_PRUEBAS";
    registro_ = dir_ + "/erp.jsonl";
    ASSERT_TRUE(banco_->iniciarERPSimulado(TROVAK_ERP_SIMULADO, registro_, error)) << error;
    // WebKit confía en la CA de pruebas por el almacén del sistema, que `ip netns exec` monta
    // desde /etc/netns/CLIENTE/ssl solo en el espacio del cliente; chromium, por el almacén NSS
    // que el navegador privado de pruebas prepara en su perfil.
    const fs::path certs = fs::path("/etc/netns") / banco_->cliente() / "ssl" / "certs";
    fs::create_directories(certs);
    fs::copy_file(ca, certs / "ca-certificates.crt", fs::copy_options::overwrite_existing);
    display_ = banco_->iniciarPantalla("1280x900x24", error);
    ASSERT_FALSE(display_.empty()) << error;
    // Un bus de sesión (la caja de arena de WebKit lo usa) en el espacio del cliente.
    runtime_ = dir_ + "/runtime";
    fs::create_directories(runtime_);
    fs::permissions(runtime_, fs::perms::owner_all);
    bus_ = "unix:path=" + runtime_ + "/bus";
    ASSERT_GT(banco_->iniciar(
                  banco_->cliente(),
                  {"sh", "-c",
                   "XDG_RUNTIME_DIR=" + runtime_ +
                       " exec dbus-daemon --session --nofork --nopidfile --address=" + bus_ + " 2>/dev/null"},
                  "", 0ms, error),
              0)
        << error;
    for (int i = 0; i < 100 && !fs::exists(runtime_ + "/bus"); ++i) std::this_thread::sleep_for(50ms);
  }

  // El navegador privado como lo arranca el lanzador: entorno cerrado, perfil nuevo.
  void lanzar() {
    namespace fs = std::filesystem;
    carpetaF_ = dir_ + "/quelmar-browser22-prueba";
    fs::create_directories(carpetaF_ + "/home");
    salida_ = dir_ + "/salida.txt";
    pid_ = banco_->iniciar(
        banco_->cliente(),
        {"sh", "-c",
         "exec env -i DISPLAY=" + display_ + " XDG_RUNTIME_DIR=" + runtime_ + " DBUS_SESSION_BUS_ADDRESS=" +
             bus_ + " HOME=" + carpetaF_ + "/home LANG=C.UTF-8 PATH=/usr/bin:/bin TMPDIR=" + carpetaF_ +
             " '" + TROVAK_NAVEGADOR_PRIVADO + "' --sesion " + kSesionPrueba + " --enlace cable --profile " +
             carpetaF_ + "/profile >" + salida_ + " 2>/dev/null"},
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
  std::string dir_, registro_, display_, runtime_, bus_, carpetaF_, salida_, error_;
  pid_t pid_ = -1;
};

}  // namespace trovak::pruebas
