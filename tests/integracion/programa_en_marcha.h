// Arranca el programa compilado con --sin-ventana --puerto 0 en una carpeta personal
// propia (HOME y XDG_CACHE_HOME temporales), lee de su salida la dirección con el puerto
// y el token, y lo cierra con POST /api/salir al terminar (o lo mata si no sale).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../app/cliente_prueba.h"

namespace trovak::prueba {

class ProgramaEnMarcha {
 public:
  ProgramaEnMarcha() {
    char plantilla[] = "/tmp/trovak_integracion_XXXXXX";
    if (!mkdtemp(plantilla)) return;
    carpeta_ = plantilla;
    std::filesystem::create_directories(carpeta_ / "cache");

    int tubo[2];
    if (pipe2(tubo, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t acciones;
    posix_spawn_file_actions_init(&acciones);
    posix_spawn_file_actions_adddup2(&acciones, tubo[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&acciones, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    const std::string programa = TROVAK_PROGRAMA;
    std::vector<std::string> args = {programa, "--sin-ventana", "--puerto", "0"};
    std::vector<std::string> entorno = {"HOME=" + carpeta_.string(),
                                        "XDG_CACHE_HOME=" + (carpeta_ / "cache").string(),
                                        "PATH=/usr/bin:/bin", "LANG=C.UTF-8"};
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : entorno) envp.push_back(e.data());
    envp.push_back(nullptr);
    const int r = posix_spawn(&pid_, programa.c_str(), &acciones, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&acciones);
    close(tubo[1]);
    if (r != 0) {
      pid_ = -1;
      close(tubo[0]);
      return;
    }
    salida_ = tubo[0];
    leerDireccion();
  }

  ~ProgramaEnMarcha() {
    if (pid_ > 0) {
      if (puerto_ > 0) pedir(puerto_, "POST", "/api/salir", {{"X-Token", token_}});
      if (!esperarSalida(std::chrono::seconds(10))) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
      }
    }
    if (salida_ >= 0) close(salida_);
    std::error_code ec;
    if (!carpeta_.empty()) std::filesystem::remove_all(carpeta_, ec);
  }

  ProgramaEnMarcha(const ProgramaEnMarcha&) = delete;
  ProgramaEnMarcha& operator=(const ProgramaEnMarcha&) = delete;

  bool listo() const { return puerto_ > 0 && !token_.empty(); }
  int puerto() const { return puerto_; }

  // POST con el token de acceso y el tipo de contenido indicado (vacío: sin cabecera).
  std::optional<RespuestaHTTP> post(const std::string& ruta, const std::string& cuerpo,
                                    const std::string& tipo = "application/json") const {
    std::vector<std::pair<std::string, std::string>> cabeceras = {{"X-Token", token_}};
    if (!tipo.empty()) cabeceras.emplace_back("Content-Type", tipo);
    return pedir(puerto_, "POST", ruta, cabeceras, cuerpo);
  }

 private:
  // La primera línea de la salida es http://127.0.0.1:<puerto>/?t=<token>.
  void leerDireccion() {
    std::string linea;
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (linea.find('\n') == std::string::npos && std::chrono::steady_clock::now() < limite) {
      pollfd p{salida_, POLLIN, 0};
      if (poll(&p, 1, 200) <= 0) continue;
      char buf[256];
      const ssize_t n = read(salida_, buf, sizeof buf);
      if (n <= 0) break;
      linea.append(buf, static_cast<std::size_t>(n));
    }
    const std::string prefijo = "http://127.0.0.1:";
    const auto inicio = linea.find(prefijo);
    const auto barra = linea.find("/?t=", inicio);
    const auto fin = linea.find_first_of("\r\n", barra);
    if (inicio == std::string::npos || barra == std::string::npos || fin == std::string::npos) return;
    puerto_ = std::atoi(linea.substr(inicio + prefijo.size(), barra - inicio - prefijo.size()).c_str());
    token_ = linea.substr(barra + 4, fin - barra - 4);
  }

  bool esperarSalida(std::chrono::milliseconds plazo) {
    const auto limite = std::chrono::steady_clock::now() + plazo;
    while (std::chrono::steady_clock::now() < limite) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  std::filesystem::path carpeta_;
  pid_t pid_ = -1;
  int salida_ = -1;
  int puerto_ = 0;
  std::string token_;
};

inline std::string leerFixtura(const std::string& relativa) {
  std::ifstream f(std::string(TROVAK_DIR_FIXTURAS) + "/" + relativa, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

}  // namespace trovak::prueba
