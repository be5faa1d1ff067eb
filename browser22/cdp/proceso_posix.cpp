/*
 * Starts a child process with posix_spawn, optionally with two pipes to it, and ends it together
 * with its process group. Two pipe ends go to the child and the other two to the transport
 * returned to the caller. pid_ is the shared state: while it is positive both ways of starting
 * refuse to launch another child, and terminar waits for the child and sets it back to -1.
 */
#include "proceso_posix.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "tubo_posix.h"

namespace trovak::browser22::cdp {

namespace {

// Un descriptor propio que se cierra solo.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
  // Gives up ownership without closing; otherwise the descriptor would be closed both here and by
  // the transport that receives it.
  int soltar() {
    const int f = fd;
    fd = -1;
    return f;
  }
};

// Copia a un número alto, con cierre al ejecutar: así dup2 a 3 y 4 nunca pisa otro extremo.
int alto(int fd) {
  // Takes the lowest free number from 10 up. The original is closed even if the copy fails, and
  // the -1 is caught by the caller.
  const int r = fcntl(fd, F_DUPFD_CLOEXEC, 10);
  close(fd);
  return r;
}

}  // namespace

bool ProcesoPosix::lanzar(const std::string& ejecutable, const std::vector<std::string>& argumentos,
                          const std::map<std::string, std::string>& entorno, int fd3, int fd4) {
  std::vector<std::string> args = {ejecutable};
  args.insert(args.end(), argumentos.begin(), argumentos.end());
  // These pointers refer to the strings in args, which is already complete: adding to it later
  // could move them. The same holds for env and envp.
  std::vector<char*> argv;
  for (auto& s : args) argv.push_back(s.data());
  argv.push_back(nullptr);
  std::vector<std::string> env;
  for (const auto& [k, v] : entorno) env.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t acciones;
  posix_spawnattr_t atributos;
  posix_spawn_file_actions_init(&acciones);
  posix_spawnattr_init(&atributos);
  posix_spawn_file_actions_addopen(&acciones, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&acciones, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&acciones, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // A descriptor of -1 means that the child gets no pipe. The copy made by dup2 loses
  // close-on-exec, so 3 and 4 survive into the new program while the high numbers do not.
  if (fd3 >= 0) posix_spawn_file_actions_adddup2(&acciones, fd3, 3);
  if (fd4 >= 0) posix_spawn_file_actions_adddup2(&acciones, fd4, 4);
  // Grupo propio y las señales como por omisión (el programa ignora SIGPIPE).
  sigset_t defecto;
  sigemptyset(&defecto);
  sigaddset(&defecto, SIGPIPE);
  // An ignored signal stays ignored across exec, so without this the child would inherit the
  // setting.
  posix_spawnattr_setsigdefault(&atributos, &defecto);
  // Group 0 makes the child's pid its group number too, which is what lets terminar signal the
  // group with -pid_.
  posix_spawnattr_setpgroup(&atributos, 0);
  posix_spawnattr_setflags(&atributos, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  const int r = posix_spawn(&pid, ejecutable.c_str(), &acciones, &atributos, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&acciones);
  posix_spawnattr_destroy(&atributos);
  if (r != 0) return false;
  pid_ = pid;
  return true;
}

std::unique_ptr<Transporte> ProcesoPosix::arrancar(const std::string& ejecutable,
                                                   const std::vector<std::string>& argumentos,
                                                   const std::map<std::string, std::string>& entorno) {
  if (pid_ > 0) return nullptr;
  int a[2], b[2];
  if (pipe(a) != 0) return nullptr;
  if (pipe(b) != 0) {
    close(a[0]);
    close(a[1]);
    return nullptr;
  }
  // a: nosotros escribimos, el navegador lee en su 3; b: el navegador escribe en su 4.
  Fd leeNavegador{alto(a[0])}, escribimos{alto(a[1])}, leemos{alto(b[0])}, escribeNavegador{alto(b[1])};
  if (leeNavegador.fd < 0 || escribimos.fd < 0 || leemos.fd < 0 || escribeNavegador.fd < 0) return nullptr;
  if (!lanzar(ejecutable, argumentos, entorno, leeNavegador.fd, escribeNavegador.fd)) return nullptr;
  return std::make_unique<TuboPosix>(leemos.soltar(), escribimos.soltar());
}

int ProcesoPosix::arrancarYEsperar(const std::string& ejecutable, const std::vector<std::string>& argumentos,
                                   const std::map<std::string, std::string>& entorno,
                                   std::chrono::milliseconds plazo) {
  if (pid_ > 0 || !lanzar(ejecutable, argumentos, entorno, -1, -1)) return -1;
  terminar(plazo);
  return estado_;
}

void ProcesoPosix::terminar(std::chrono::milliseconds plazo) {
  if (pid_ <= 0) return;
  const auto hasta = std::chrono::steady_clock::now() + plazo;
  int estado = 0;
  bool muerto = false;
  // waitpid gives 0 while the child runs, so this checks every 10 ms. With a limit of 0, as in the
  // destructor, a child still running is killed after the first check.
  while (waitpid(pid_, &estado, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= hasta) {
      kill(-pid_, SIGKILL);
      // After SIGKILL this blocking wait collects the child, so no zombie remains.
      waitpid(pid_, &estado, 0);
      muerto = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Only a normal exit gives its code: exit(3) yields 3, while a child ended by a signal yields
  // -1.
  estado_ = !muerto && WIFEXITED(estado) ? WEXITSTATUS(estado) : -1;
  // Los auxiliares que quedaran en el grupo (el principal ya terminó) también terminan.
  kill(-pid_, SIGKILL);
  pid_ = -1;
}

ProcesoPosix::~ProcesoPosix() { terminar(std::chrono::milliseconds(0)); }

}  // namespace trovak::browser22::cdp
