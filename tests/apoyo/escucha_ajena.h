// Otro proceso (python3 de Debian) que escucha en 127.0.0.1 en un puerto libre hasta que se le
// termina: hace de programa ajeno en el puerto de una instancia. Con `delante` lo arranca otro
// programa (p. ej. setpriv para otro usuario). Con `respuesta`, contesta a cada conexión un 200
// con ese cuerpo y anota una línea por conexión en `anotaciones` (solo Linux).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "archivos.h"

extern char** environ;

namespace trovak::prueba {

class EscuchaAjena {
 public:
  explicit EscuchaAjena(std::vector<std::string> delante = {}, const std::string& respuesta = "",
                        const std::filesystem::path& anotaciones = "/dev/null")
      : anotaciones_(anotaciones) {
    std::string guion =
        "import socket,sys,time\ns=socket.socket()\ns.bind(('127.0.0.1',0))\ns.listen()\n"
        "print(s.getsockname()[1],flush=True)\n";
    guion += respuesta.empty()
                 ? "time.sleep(60)"
                 : "while True:\n c,_=s.accept()\n sys.stderr.write('conexion\\n');sys.stderr.flush()\n"
                   " c.recv(65536)\n c.sendall(('HTTP/1.1 200 OK\\r\\nContent-Length: %d\\r\\n"
                   "Connection: close\\r\\n\\r\\n' % len(sys.argv[1])).encode()+sys.argv[1].encode())\n"
                   " c.close()";
    std::vector<std::string> args = std::move(delante);
    args.insert(args.end(), {"/usr/bin/python3", "-c", guion, respuesta});
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int tubo[2];
    if (::pipe(tubo) != 0) return;
    posix_spawn_file_actions_t acciones;
    posix_spawn_file_actions_init(&acciones);
    posix_spawn_file_actions_adddup2(&acciones, tubo[1], 1);
    posix_spawn_file_actions_addclose(&acciones, tubo[0]);
    posix_spawn_file_actions_addopen(&acciones, 2, anotaciones.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (posix_spawn(&pid, argv[0], &acciones, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&acciones);
    ::close(tubo[1]);
    char buf[16] = {};
    if (pid > 0 && ::read(tubo[0], buf, sizeof buf - 1) > 0) puerto = std::atoi(buf);
    ::close(tubo[0]);
  }
  ~EscuchaAjena() {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  EscuchaAjena(const EscuchaAjena&) = delete;
  EscuchaAjena& operator=(const EscuchaAjena&) = delete;

  // Conexiones recibidas hasta ahora (con `respuesta`).
  std::size_t conexiones() const {
    const std::string t = leerArchivo(anotaciones_);
    return static_cast<std::size_t>(std::count(t.begin(), t.end(), '\n'));
  }

  pid_t pid = -1;
  int puerto = 0;

 private:
  std::filesystem::path anotaciones_;
};

}  // namespace trovak::prueba
