// Arranca el programa compilado con un HOME y una caché propios, sin pantalla, y lee su
// salida estándar; al destruirse lo termina si sigue vivo.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

// Environment of the test process, which the constructor below filters and copies; POSIX leaves it
// to the program to declare this variable.
extern char** environ;

namespace trovak::prueba {

namespace fs = std::filesystem;

class ProgramaPrueba {
 public:
  // `extra`: variables "NOMBRE=valor" que se añaden al entorno (o reemplazan las heredadas).
  // `delante`: un programa y sus argumentos que arrancan el programa (p. ej. setpriv).
  ProgramaPrueba(const fs::path& home, const std::vector<std::string>& args,
                 const std::string& nombreError = "stderr", const std::vector<std::string>& extra = {},
                 const std::vector<std::string>& delante = {}) {
    errores_ = home / (nombreError + ".txt");
    std::vector<std::string> entorno;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string v(*e);
      const std::string nombre = v.substr(0, v.find('='));
      if (nombre == "HOME" || nombre == "XDG_CACHE_HOME" || nombre == "DISPLAY" ||
          nombre == "WAYLAND_DISPLAY")
        continue;
      const bool reemplazada = std::any_of(extra.begin(), extra.end(),
                                           [&](const std::string& x) { return x.starts_with(nombre + "="); });
      if (!reemplazada) entorno.push_back(v);
    }
    entorno.insert(entorno.end(), extra.begin(), extra.end());
    entorno.push_back("HOME=" + home.string());
    entorno.push_back("XDG_CACHE_HOME=" + (home / "cache").string());
    std::vector<std::string> argv = delante;
    argv.push_back(TROVAK_PROGRAMA);
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> a, e;
    for (auto& s : argv) a.push_back(s.data());
    a.push_back(nullptr);
    for (auto& s : entorno) e.push_back(s.data());
    e.push_back(nullptr);

    int tubo[2];
    if (::pipe2(tubo, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t acciones;
    posix_spawn_file_actions_init(&acciones);
    posix_spawn_file_actions_addopen(&acciones, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&acciones, tubo[1], 1);
    posix_spawn_file_actions_addopen(&acciones, 2, errores_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (posix_spawn(&pid_, a[0], &acciones, nullptr, a.data(), e.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&acciones);
    ::close(tubo[1]);
    salida_ = tubo[0];
  }

  ~ProgramaPrueba() {
    // A stored code means the child was already reaped; its pid may belong to another process by
    // then and must not be signalled.
    if (pid_ > 0 && !codigo_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (salida_ >= 0) ::close(salida_);
  }

  bool arrancado() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // Primera línea de la salida estándar (sin el fin de línea); vacía si no llegó a tiempo.
  std::string linea(std::chrono::milliseconds plazo = std::chrono::seconds(10)) {
    const auto fin = std::chrono::steady_clock::now() + plazo;
    for (;;) {
      // The buffer is searched before reading, because one read can bring several lines: with
      // "a\nb" buffered, this returns "a" and keeps "b".
      if (const auto n = leido_.find('\n'); n != std::string::npos) {
        std::string l = leido_.substr(0, n);
        leido_.erase(0, n + 1);
        return l;
      }
      const auto resta =
          std::chrono::duration_cast<std::chrono::milliseconds>(fin - std::chrono::steady_clock::now());
      if (resta.count() <= 0) return {};
      pollfd p{salida_, POLLIN, 0};
      // Each wait uses what is left of the deadline, so output arriving in pieces does not extend
      // it.
      if (::poll(&p, 1, static_cast<int>(resta.count())) <= 0) return {};
      char buf[4096];
      const ssize_t n = ::read(salida_, buf, sizeof buf);
      if (n <= 0) return {};
      leido_.append(buf, static_cast<std::size_t>(n));
    }
  }

  // Código de salida, o nullopt si no terminó dentro del plazo.
  std::optional<int> esperarSalida(std::chrono::milliseconds plazo = std::chrono::seconds(10)) {
    // A child can be reaped once, so later calls answer from the stored code.
    if (codigo_) return codigo_;
    const auto fin = std::chrono::steady_clock::now() + plazo;
    for (;;) {
      int estado = 0;
      const pid_t r = ::waitpid(pid_, &estado, WNOHANG);
      if (r == pid_) {
        // Death by signal follows the shell convention: SIGKILL, number 9, gives 137, which cannot
        // be mistaken for an orderly 0.
        codigo_ = WIFEXITED(estado) ? WEXITSTATUS(estado) : 128 + WTERMSIG(estado);
        return codigo_;
      }
      if (std::chrono::steady_clock::now() >= fin) return std::nullopt;
      ::usleep(5000);
    }
  }

  // Todo lo que quede en la salida estándar (tras terminar).
  std::string restoSalida() {
    char buf[4096];
    ssize_t n;
    while ((n = ::read(salida_, buf, sizeof buf)) > 0) leido_.append(buf, static_cast<std::size_t>(n));
    std::string r = std::move(leido_);
    leido_.clear();
    return r;
  }

  std::string errores() const {
    std::ifstream f(errores_, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
  }

 private:
  pid_t pid_ = -1;
  int salida_ = -1;
  std::string leido_;
  fs::path errores_;
  std::optional<int> codigo_;
};

// Puerto y token de la dirección impresa con --sin-ventana.
struct Direccion {
  int puerto = 0;
  std::string token;
};

inline std::optional<Direccion> leerDireccion(const std::string& linea) {
  static const std::regex patron(R"(^http://127\.0\.0\.1:([0-9]+)/\?t=([0-9a-f]{36})$)");
  std::smatch m;
  // The whole line must match, so extra text, uppercase hex digits or a token that is not 36
  // characters long gives nullopt.
  if (!std::regex_match(linea, m, patron)) return std::nullopt;
  return Direccion{std::stoi(m[1]), m[2]};
}

}  // namespace trovak::prueba
