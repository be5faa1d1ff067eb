#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "plataforma/escritorio.h"

namespace trovak::plataforma {

namespace {

// Ruta del programa `nombre` en las carpetas absolutas de PATH (las relativas se saltan:
// no se arranca nada de la carpeta actual).
std::optional<std::string> buscarEnRuta(std::string_view nombre) {
  const char* ruta = std::getenv("PATH");
  if (ruta == nullptr) return std::nullopt;
  std::string_view resto(ruta);
  for (;;) {
    const auto pos = resto.find(':');
    const std::string_view dir = resto.substr(0, pos);
    if (!dir.empty() && dir.front() == '/') {
      std::string candidato(dir);
      candidato += '/';
      candidato += nombre;
      struct stat st {};
      if (::stat(candidato.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
          ::access(candidato.c_str(), X_OK) == 0) {
        return candidato;
      }
    }
    if (pos == std::string_view::npos) return std::nullopt;
    resto.remove_prefix(pos + 1);
  }
}

// En el hijo tras fork (solo llamadas seguras): entrada y salidas a /dev/null, señales por
// defecto, ningún descriptor heredado (p. ej. el socket del servidor) y exec. Si exec
// falla, su errno va por `aviso` al padre.
[[noreturn]] void ejecutarEnHijo(char* const* argv, int aviso, int maxDescriptor) {
  const int nulo = ::open("/dev/null", O_RDWR);
  if (nulo >= 0) {
    ::dup2(nulo, 0);
    ::dup2(nulo, 1);
    ::dup2(nulo, 2);
    if (nulo > 2) ::close(nulo);
  }
  ::signal(SIGPIPE, SIG_DFL);
  sigset_t vacio;
  sigemptyset(&vacio);
  ::sigprocmask(SIG_SETMASK, &vacio, nullptr);
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
    for (int fd = 3; fd < maxDescriptor; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  ::execv(argv[0], argv);
  const int e = errno;
  [[maybe_unused]] const ssize_t n = ::write(aviso, &e, sizeof e);
  ::_exit(127);
}

// Arranca `programa` con `args`. Con `desacoplado` queda en su propia sesión y no se le
// espera (doble fork: no deja procesos zombis); si no, se espera a que termine.
// Devuelve true cuando el programa llegó a arrancar.
bool lanzar(const std::string& programa, const std::vector<std::string>& args, bool desacoplado) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(programa.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  int tubo[2];
  if (::pipe2(tubo, O_CLOEXEC) != 0) return false;
  // El aviso no debe caer en 0..2, que el hijo reemplaza por /dev/null.
  for (int& fd : tubo) {
    if (fd < 3) {
      const int nuevo = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
      ::close(fd);
      fd = nuevo;
    }
  }
  if (tubo[0] < 0 || tubo[1] < 0) {
    if (tubo[0] >= 0) ::close(tubo[0]);
    if (tubo[1] >= 0) ::close(tubo[1]);
    return false;
  }
  const long maxAbiertos = ::sysconf(_SC_OPEN_MAX);
  const int maxDescriptor = maxAbiertos > 0 && maxAbiertos < 65536 ? static_cast<int>(maxAbiertos) : 65536;

  const pid_t hijo = ::fork();
  if (hijo < 0) {
    ::close(tubo[0]);
    ::close(tubo[1]);
    return false;
  }
  if (hijo == 0) {
    ::close(tubo[0]);
    if (desacoplado) {
      ::setsid();
      const pid_t nieto = ::fork();
      if (nieto < 0) {
        const int e = errno;
        [[maybe_unused]] const ssize_t n = ::write(tubo[1], &e, sizeof e);
        ::_exit(127);
      }
      if (nieto > 0) ::_exit(0);
    }
    ejecutarEnHijo(argv.data(), tubo[1], maxDescriptor);
  }
  ::close(tubo[1]);
  int error = 0;
  ssize_t n;
  do {
    n = ::read(tubo[0], &error, sizeof error);
  } while (n < 0 && errno == EINTR);
  ::close(tubo[0]);
  // Desacoplado, el hijo intermedio termina enseguida; si no, se espera al programa.
  while (::waitpid(hijo, nullptr, 0) < 0 && errno == EINTR) {
  }
  return n == 0;
}

}  // namespace

bool hayPantalla() {
  for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* x = std::getenv(v);
    if (x != nullptr && *x != '\0') return true;
  }
  return false;
}

void mostrarMensaje(std::string_view titulo, std::string_view texto) {
  std::string linea(texto);
  linea += '\n';
  std::fwrite(linea.data(), 1, linea.size(), stderr);
  std::fflush(stderr);
  if (!hayPantalla()) return;
  const std::string t(titulo), x(texto);
  if (auto zenity = buscarEnRuta("zenity")) {
    if (lanzar(*zenity, {"--info", "--no-markup", "--title=" + t, "--text=" + x}, false)) return;
  }
  if (auto kdialog = buscarEnRuta("kdialog")) lanzar(*kdialog, {"--title", t, "--msgbox", x}, false);
}

std::optional<std::string> motivoSinVentana() {
  if (!hayPantalla()) return "no hay sesión gráfica (DISPLAY y WAYLAND_DISPLAY sin valor)";
  if (::geteuid() == 0)
    return "el programa corre como root y el navegador no arranca así sin desactivar su aislamiento";
  return std::nullopt;
}

bool abrirVentana(std::string_view url) {
  const std::vector<std::string> args = {"--app=" + std::string(url), "--window-size=1200,900",
                                         "--new-window"};
  for (const char* navegador : {"microsoft-edge", "microsoft-edge-stable", "chromium"}) {
    if (auto ruta = buscarEnRuta(navegador)) {
      if (lanzar(*ruta, args, true)) return true;
    }
  }
  const auto xdg = buscarEnRuta("xdg-open");
  return xdg && lanzar(*xdg, {std::string(url)}, true);
}

}  // namespace trovak::plataforma
