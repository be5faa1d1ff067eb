// Lo que el navegador privado necesita a su alrededor en el banco de red, para sus pruebas de
// extremo a extremo y para el banco de los motores (bench/): la confianza en la CA de pruebas,
// el ERP simulado por HTTPS en el servidor (erp.trovak.test y, para los enlaces a otro host,
// google.trovak.test), y Xvfb con un bus de sesión en el espacio del cliente. Quien lo incluye
// define TROVAK_GENERAR_CERTIFICADOS y TROVAK_ERP_SIMULADO.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "banco_red.h"

namespace trovak::pruebas {

// Certificados de erp y google firmados por la CA de pruebas. WebKit confía en la CA por el
// almacén del sistema, que `ip netns exec` monta desde /etc/netns/CLIENTE/ssl solo en el
// espacio del cliente, con la CA como único almacén; chromium, por el almacén NSS que el
// navegador privado de pruebas prepara en su perfil.
inline bool prepararConfianza(BancoRed& banco, std::string& error) {
  namespace fs = std::filesystem;
  const std::string ca = rutaCAPruebas();
  if (ca.empty()) {
    error = "esta compilación no tiene TROVAK_CA_PRUEBAS";
    return false;
  }
  if (banco
          .ejecutar(banco.cliente(), {TROVAK_GENERAR_CERTIFICADOS, ca, kHostERP.nombre, kHostGoogle.nombre},
                    std::chrono::seconds(30))
          .codigo != 0) {
    error = "no se pudieron generar los certificados";
    return false;
  }
  const fs::path certs = fs::path("/etc/netns") / banco.cliente() / "ssl" / "certs";
  std::error_code ec;
  fs::create_directories(certs, ec);
  fs::copy_file(ca, certs / "ca-certificates.crt", fs::copy_options::overwrite_existing, ec);
  if (ec) error = "no se pudo preparar el almacén de la CA de pruebas: " + ec.message();
  return !ec;
}

// Arranca el ERP simulado en el servidor con las opciones `extra`, anotando en `registro`, y
// espera a que escuche. Su pid, o -1 con `error`.
inline pid_t arrancarERPSimulado(BancoRed& banco, const std::string& registro,
                                 const std::vector<std::string>& extra, std::string& error) {
  std::vector<std::string> argv = {TROVAK_ERP_SIMULADO,
                                   "--certificados",
                                   std::filesystem::path(rutaCAPruebas()).parent_path().string(),
                                   "--registro",
                                   registro,
                                   "--escucha",
                                   std::string(kHostERP.ip) + ":" + kHostERP.nombre,
                                   "--escucha",
                                   std::string(kHostGoogle.ip) + ":" + kHostGoogle.nombre};
  argv.insert(argv.end(), extra.begin(), extra.end());
  const pid_t pid = banco.iniciar(banco.servidor(), argv, "listo", std::chrono::seconds(15), error);
  if (pid < 0) return -1;
  if (!banco.esperarPuerto(kHostERP.ip, 443, std::chrono::seconds(10))) {
    error = "el ERP simulado no escucha";
    return -1;
  }
  return pid;
}

// Xvfb sin TCP y un bus de sesión D-Bus (la caja de arena de WebKit lo usa), los dos dentro
// del espacio del cliente; el bus, en la carpeta `runtime` (se crea, solo para su dueño).
struct Escritorio {
  std::string display, runtime, bus;
};
inline bool arrancarEscritorio(BancoRed& banco, const std::string& runtime, Escritorio& e,
                               std::string& error) {
  namespace fs = std::filesystem;
  e.display = banco.iniciarPantalla("1280x900x24", error);
  if (e.display.empty()) return false;
  e.runtime = runtime;
  std::error_code ec;
  fs::create_directories(runtime, ec);
  fs::permissions(runtime, fs::perms::owner_all, ec);
  e.bus = "unix:path=" + runtime + "/bus";
  if (banco.iniciar(
          banco.cliente(),
          {"sh", "-c",
           "XDG_RUNTIME_DIR=" + runtime +
               " exec dbus-daemon --session --nofork --nopidfile --address=" + e.bus + " 2>/dev/null"},
          "", std::chrono::milliseconds(0), error) < 0)
    return false;
  for (int i = 0; i < 100 && !fs::exists(runtime + "/bus"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return true;
}

}  // namespace trovak::pruebas
