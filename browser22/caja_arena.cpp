/*
 * Works out which socket file leads to the display, checks that it exists, and test-runs
 * bubblewrap in new namespaces. The two socket functions share a convention: an empty path means
 * there is no file to check, so it counts as present, while nullopt means the display cannot be
 * reached.
 */
#include "caja_arena.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace trovak::browser22 {

namespace {

// El programa que usa WebKit (ruta fija de su compilación en Debian).
constexpr const char* kBubblewrap = "/usr/bin/bwrap";
constexpr auto kPlazoPrueba = std::chrono::seconds(10);

bool soloDigitos(std::string_view t) {
  if (t.empty()) return false;
  for (char c : t)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

// For X11, ":0.1" gives "/tmp/.X11-unix/X0", "localhost:10.0" gives an empty text, and ":" gives
// nullopt because no digits follow the colon.
std::optional<std::string> socketPantallaCaja(TipoPantalla tipo, std::string_view nombre) {
  if (tipo == TipoPantalla::wayland) {
    if (nombre.empty() || nombre.front() != '/') return std::nullopt;
    return std::string(nombre);
  }
  if (tipo != TipoPantalla::x11) return std::nullopt;
  // [host]:pantalla[.monitor]; sin host (o "unix") es el socket local de esa pantalla.
  const auto dosPuntos = nombre.rfind(':');
  if (dosPuntos == std::string_view::npos) return std::nullopt;
  const std::string_view host = nombre.substr(0, dosPuntos);
  std::string_view numero = nombre.substr(dosPuntos + 1);
  numero = numero.substr(0, numero.find('.'));
  if (!soloDigitos(numero)) return std::nullopt;
  if (!host.empty() && host != "unix") return std::string();  // X11 por TCP
  return "/tmp/.X11-unix/X" + std::string(numero);
}

bool socketPresente(const std::string& ruta) {
  if (ruta.empty()) return true;
  struct stat st {};
  return stat(ruta.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// Blocks the calling thread until the child ends or about 10 s pass.
bool bubblewrapAisla() {
  posix_spawn_file_actions_t acciones;
  if (posix_spawn_file_actions_init(&acciones) != 0) return false;
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
    posix_spawn_file_actions_addopen(&acciones, fd, "/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
  const char* argv[] = {kBubblewrap,
                        "--ro-bind",
                        "/",
                        "/",
                        "--dev",
                        "/dev",
                        "--proc",
                        "/proc",
                        "--unshare-pid",
                        "--unshare-ipc",
                        "--unshare-uts",
                        "--unshare-net",
                        "/bin/true",
                        nullptr};
  char* entorno[] = {nullptr};
  pid_t pid = -1;
  const int r = posix_spawn(&pid, kBubblewrap, &acciones, nullptr, const_cast<char* const*>(argv), entorno);
  posix_spawn_file_actions_destroy(&acciones);
  if (r != 0) return false;
  const auto hasta = std::chrono::steady_clock::now() + kPlazoPrueba;
  int estado = 0;
  // WNOHANG returns at once while the child still runs, so the deadline can be checked every 5 ms;
  // a plain waitpid would hang along with a stuck child.
  while (true) {
    const pid_t w = waitpid(pid, &estado, WNOHANG);
    if (w == pid) break;
    if (w < 0 || std::chrono::steady_clock::now() > hasta) {
      kill(pid, SIGKILL);
      // Reaps the killed child, which would otherwise remain as a zombie.
      waitpid(pid, &estado, 0);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // A child ended by a signal has no exit status, so WIFEXITED must be checked first.
  return WIFEXITED(estado) && WEXITSTATUS(estado) == 0;
}

}  // namespace trovak::browser22
