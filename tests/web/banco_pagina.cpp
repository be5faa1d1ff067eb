// Banco de red para las pruebas de la página: monta el banco de espacios de red, arranca sus
// servidores HTTPS de prueba, escribe una línea JSON con el espacio del cliente y espera. Las
// pruebas lanzan allí dentro, con `ip netns exec`, la compilación de pruebas del programa y el
// navegador.
//
// Salida (una línea): {"cliente":"<espacio>"} cuando está listo; {"omitir":"<motivo>"} si no
// se pueden crear espacios de red (sin root); {"error":"<motivo>"} si algo falla.
// Termina, borrando todo, cuando se cierra su entrada estándar o recibe SIGTERM/SIGINT/SIGHUP.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "banco_red.h"
#include "comun/json_escritor.h"

using trovak::pruebas::BancoRed;

namespace {

void escribirLinea(std::string_view clave, const std::string& valor) {
  trovak::EscritorJSON e;
  e.abrirObjeto();
  e.campo(clave, valor);
  e.cerrarObjeto();
  std::string linea = e.tomar() + "\n";
  std::fwrite(linea.data(), 1, linea.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

int main() {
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
  if (!banco->iniciarServidoresHTTPS(error)) {
    escribirLinea("error", "no se pudieron arrancar los servidores HTTPS de prueba: " + error);
    return 1;
  }
  escribirLinea("cliente", banco->cliente());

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
