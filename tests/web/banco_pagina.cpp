// Banco de red para las pruebas de la página: monta el banco de espacios de red, arranca sus
// servidores HTTPS de prueba, escribe una línea JSON con el espacio del cliente y espera. Las
// pruebas lanzan allí dentro, con `ip netns exec`, la compilación de pruebas del programa y el
// navegador.
//
// Con `--ingreso ERP_SIMULADO GENERAR_CERTIFICADOS`, en lugar de los servidores HTTPS de
// prueba monta lo que necesita la medición de ingreso de verdad: el ERP simulado en
// erp.trovak.test (y google.trovak.test) en el servidor, la CA de pruebas como único almacén
// de confianza del cliente (/etc/netns/CLIENTE/ssl, solo para `ip netns exec`), y en el
// cliente un Xvfb sin TCP y un bus de sesión D-Bus para el navegador privado.
//
// Salida (una línea): {"cliente":"<espacio>"} cuando está listo (con --ingreso, además
// "display", "runtime", "bus" y "registro", el archivo de peticiones del ERP simulado);
// {"omitir":"<motivo>"} si no se pueden crear espacios de red (sin root); {"error":"<motivo>"}
// si algo falla.
// Termina, borrando todo, cuando se cierra su entrada estándar o recibe SIGTERM/SIGINT/SIGHUP.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "banco_red.h"
#include "comun/json_escritor.h"

using trovak::pruebas::BancoRed;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using Campos = std::vector<std::pair<std::string, std::string>>;

void escribirLinea(const Campos& campos) {
  trovak::EscritorJSON e;
  e.abrirObjeto();
  for (const auto& [clave, valor] : campos) e.campo(clave, valor);
  e.cerrarObjeto();
  std::string linea = e.tomar() + "\n";
  std::fwrite(linea.data(), 1, linea.size(), stdout);
  std::fflush(stdout);
}

void escribirLinea(std::string_view clave, const std::string& valor) {
  escribirLinea({{std::string(clave), valor}});
}

// Lo que monta --ingreso; vacío y `error` si algo falla.
Campos montarIngreso(BancoRed& banco, const std::string& erpSimulado, const std::string& generarCertificados,
                     std::string& error) {
  using trovak::pruebas::kHostERP;
  using trovak::pruebas::kHostGoogle;
  const std::string ca = trovak::pruebas::rutaCAPruebas();
  if (ca.empty()) {
    error = "esta compilación no tiene TROVAK_CA_PRUEBAS";
    return {};
  }
  if (banco.ejecutar(banco.cliente(), {generarCertificados, ca, kHostERP.nombre, kHostGoogle.nombre}, 30s)
          .codigo != 0) {
    error = "no se pudieron generar los certificados";
    return {};
  }
  // La CA de pruebas, único almacén de confianza del sistema dentro del cliente.
  const fs::path certs = fs::path("/etc/netns") / banco.cliente() / "ssl" / "certs";
  std::error_code ec;
  fs::create_directories(certs, ec);
  fs::copy_file(ca, certs / "ca-certificates.crt", fs::copy_options::overwrite_existing, ec);
  if (ec) {
    error = "no se pudo preparar el almacén de la CA de pruebas: " + ec.message();
    return {};
  }

  const std::string dir = banco.carpeta();
  const std::string registro = dir + "/erp.jsonl";
  if (banco.iniciar(banco.servidor(),
                    {erpSimulado, "--certificados", fs::path(ca).parent_path().string(), "--registro",
                     registro, "--escucha", std::string(kHostERP.ip) + ":" + kHostERP.nombre, "--escucha",
                     std::string(kHostGoogle.ip) + ":" + kHostGoogle.nombre},
                    "listo", 15s, error) < 0)
    return {};
  if (!banco.esperarPuerto(kHostERP.ip, 443, 10s)) {
    error = "el ERP simulado no escucha";
    return {};
  }
  std::this_thread::sleep_for(100ms);
  fs::remove(registro, ec);  // la espera de arriba abrió una conexión: el registro empieza limpio

  // Xvfb sin TCP y un bus de sesión, los dos dentro del espacio del cliente.
  int pantalla = 90 + (getpid() % 400);
  while (fs::exists("/tmp/.X" + std::to_string(pantalla) + "-lock")) ++pantalla;
  const std::string display = ":" + std::to_string(pantalla);
  if (banco.iniciar(banco.cliente(),
                    {"Xvfb", display, "-nolisten", "tcp", "-screen", "0", "1280x900x24", "-nocursor"}, "",
                    0ms, error) < 0)
    return {};
  const fs::path socket = "/tmp/.X11-unix/X" + std::to_string(pantalla);
  for (int i = 0; i < 100 && !fs::exists(socket); ++i) std::this_thread::sleep_for(50ms);
  if (!fs::exists(socket)) {
    error = "Xvfb no arrancó";
    return {};
  }
  const std::string runtime = dir + "/runtime";
  fs::create_directories(runtime, ec);
  fs::permissions(runtime, fs::perms::owner_all, ec);
  const std::string bus = "unix:path=" + runtime + "/bus";
  if (banco.iniciar(
          banco.cliente(),
          {"sh", "-c",
           "XDG_RUNTIME_DIR=" + runtime +
               " exec dbus-daemon --session --nofork --nopidfile --address=" + bus + " 2>/dev/null"},
          "", 0ms, error) < 0)
    return {};
  for (int i = 0; i < 100 && !fs::exists(runtime + "/bus"); ++i) std::this_thread::sleep_for(50ms);
  if (!fs::exists(runtime + "/bus")) {
    error = "el bus de sesión no arrancó";
    return {};
  }
  return {{"cliente", banco.cliente()},
          {"display", display},
          {"runtime", runtime},
          {"bus", bus},
          {"registro", registro}};
}

}  // namespace

int main(int argc, char** argv) {
  const bool ingreso = argc == 4 && std::string(argv[1]) == "--ingreso";
  if (argc != 1 && !ingreso) {
    std::fprintf(stderr, "uso: banco_pagina [--ingreso ERP_SIMULADO GENERAR_CERTIFICADOS]\n");
    return 2;
  }
  // Las señales de fin se atienden por signalfd para que el banco se desmonte siempre.
  sigset_t senales;
  sigemptyset(&senales);
  sigaddset(&senales, SIGTERM);
  sigaddset(&senales, SIGINT);
  sigaddset(&senales, SIGHUP);
  sigaddset(&senales, SIGPIPE);
  if (sigprocmask(SIG_BLOCK, &senales, nullptr) != 0) return 1;
  const int fdSenal = signalfd(-1, &senales, SFD_CLOEXEC);
  if (fdSenal < 0) return 1;

  if (const auto motivo = BancoRed::motivoNoDisponible()) {
    escribirLinea("omitir", *motivo);
    return 0;
  }
  std::string error;
  auto banco = BancoRed::crear(error);
  if (!banco) {
    escribirLinea("error", "no se pudo montar el banco de red: " + error);
    return 1;
  }
  if (ingreso) {
    const Campos listo = montarIngreso(*banco, argv[2], argv[3], error);
    if (listo.empty()) {
      escribirLinea("error", "no se pudo montar el banco de ingreso: " + error);
      return 1;
    }
    escribirLinea(listo);
  } else {
    if (!banco->iniciarServidoresHTTPS(error)) {
      escribirLinea("error", "no se pudieron arrancar los servidores HTTPS de prueba: " + error);
      return 1;
    }
    escribirLinea("cliente", banco->cliente());
  }

  pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {fdSenal, POLLIN, 0}};
  for (;;) {
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents != 0) break;
    if (fds[0].revents != 0) {
      char buf[256];
      if (read(STDIN_FILENO, buf, sizeof buf) <= 0) break;  // entrada cerrada: la prueba terminó
    }
  }
  return 0;  // el destructor del banco termina sus procesos y borra los espacios
}
