#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <thread>

#include "comun/bytes_privados.h"
#include "plataforma/linux/descriptor_linux.h"
#include "plataforma/programa_hijo.h"

namespace trovak::plataforma {

namespace {

using Reloj = std::chrono::steady_clock;

constexpr std::size_t kBloque = 65536;
// Sin pidfd (núcleos anteriores a 5.3) el fin del hijo se consulta con esta cadencia.
constexpr std::chrono::milliseconds kSondeoFin{50};

// Tubería con los dos extremos fuera de 0..2 (que el hijo reemplaza) y sin herencia.
bool crearTubo(Descriptor& lectura, Descriptor& escritura) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  for (int& fd : fds) {
    if (fd < 3) {
      const int alto = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
      ::close(fd);
      fd = alto;
    }
  }
  lectura = Descriptor(fds[0]);
  escritura = Descriptor(fds[1]);
  return lectura && escritura;
}

int abrirPidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

// El hijo y su grupo de procesos. Si algo sale mal antes de recogerlo, el destructor mata
// el grupo entero y lo recoge: ningún proceso de la corrida queda suelto.
struct Hijo {
  pid_t pid = -1;
  bool recogido = false;

  Hijo() = default;
  Hijo(const Hijo&) = delete;
  Hijo& operator=(const Hijo&) = delete;
  ~Hijo() {
    if (pid <= 0 || recogido) return;
    matarGrupo();
    recoger();
  }
  // Mientras el hijo no se recoge, su número (y el de su grupo) no puede reutilizarse.
  void matarGrupo() const { ::kill(-pid, SIGKILL); }
  int recoger() {
    int estado = 0;
    while (::waitpid(pid, &estado, 0) < 0 && errno == EINTR) {
    }
    recogido = true;
    return estado;
  }
  // El hijo terminó (sin recogerlo todavía).
  bool termino() const {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid;
  }
};

// Arranca el programa en una sesión propia sin terminal (su grupo de procesos es el suyo: se
// le mata entero y un Ctrl+C en la consola del programa no le llega), con la entrada en
// /dev/null, las salidas en las tuberías, la carpeta de trabajo, el entorno dado, ningún otro
// descriptor heredado y las señales en su estado por defecto (este proceso ignora SIGPIPE).
bool arrancar(const OrdenHijo& o, int salida, int error, pid_t& pid) {
  std::vector<std::string> argumentos;
  argumentos.push_back(o.Programa.string());
  argumentos.insert(argumentos.end(), o.Argumentos.begin(), o.Argumentos.end());
  std::vector<char*> argv, envp;
  for (auto& a : argumentos) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> entorno = o.Entorno;
  for (auto& e : entorno) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t acciones;
  posix_spawnattr_t atributos;
  if (::posix_spawn_file_actions_init(&acciones) != 0) return false;
  if (::posix_spawnattr_init(&atributos) != 0) {
    ::posix_spawn_file_actions_destroy(&acciones);
    return false;
  }
  sigset_t vacio, porDefecto;
  sigemptyset(&vacio);
  sigfillset(&porDefecto);
  sigdelset(&porDefecto, SIGKILL);
  sigdelset(&porDefecto, SIGSTOP);
  const std::string carpeta = o.Carpeta.string();
  bool ok = ::posix_spawn_file_actions_addopen(&acciones, 0, "/dev/null", O_RDONLY, 0) == 0 &&
            ::posix_spawn_file_actions_adddup2(&acciones, salida, 1) == 0 &&
            ::posix_spawn_file_actions_adddup2(&acciones, error, 2) == 0 &&
            ::posix_spawn_file_actions_addchdir_np(&acciones, carpeta.c_str()) == 0 &&
            ::posix_spawn_file_actions_addclosefrom_np(&acciones, 3) == 0 &&
            ::posix_spawnattr_setflags(
                &atributos, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0 &&
            ::posix_spawnattr_setsigmask(&atributos, &vacio) == 0 &&
            ::posix_spawnattr_setsigdefault(&atributos, &porDefecto) == 0;
  if (ok) {
    // Si otro hilo arrancó un programa mientras el ejecutable recién escrito estaba abierto,
    // el sistema lo da por ocupado (ETXTBSY) unos instantes: se reintenta.
    int e = 0;
    for (int intento = 0; intento < 5; ++intento) {
      e = ::posix_spawn(&pid, argv[0], &acciones, &atributos, argv.data(), envp.data());
      if (e != ETXTBSY) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ok = e == 0;
  }
  ::posix_spawnattr_destroy(&atributos);
  ::posix_spawn_file_actions_destroy(&acciones);
  return ok;
}

// Lee un bloque de `fd`. false cuando la tubería se cerró o falló (y entonces se suelta).
bool leerBloque(Descriptor& fd, BytesPrivados& bloque, const ReceptorSalida* receptor) {
  ssize_t n;
  do {
    n = ::read(fd.fd(), bloque.data(), bloque.size());
  } while (n < 0 && errno == EINTR);
  if (n <= 0) {
    fd = Descriptor();
    return false;
  }
  if (receptor != nullptr && *receptor)
    (*receptor)(std::string_view(bloque.data(), static_cast<std::size_t>(n)));
  return true;
}

int milisegundosHasta(Reloj::time_point t) {
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(t - Reloj::now()).count();
  return static_cast<int>(std::clamp<std::int64_t>(ms, 0, 1'000'000'000));
}

}  // namespace

ResultadoHijo ejecutarHijo(const ContextoPtr& ctx, const OrdenHijo& orden, const ReceptorSalida& salida) {
  ResultadoHijo r;
  Descriptor salLee, salEsc, errLee, errEsc;
  if (!crearTubo(salLee, salEsc) || !crearTubo(errLee, errEsc)) return r;
  // El aviso de cancelación puede llegar después de volver: el descriptor vive con él.
  auto aviso = std::make_shared<Descriptor>(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!*aviso) return r;

  Hijo hijo;
  if (!arrancar(orden, salEsc.fd(), errEsc.fd(), hijo.pid)) return r;
  r.Arrancado = true;
  salEsc = Descriptor();  // solo el hijo (y lo que arranque) escribe en las tuberías
  errEsc = Descriptor();
  Descriptor pidfd(abrirPidfd(hijo.pid));

  const int idAviso = ctx->alCancelar([aviso] {
    const std::uint64_t uno = 1;
    [[maybe_unused]] const ssize_t n = ::write(aviso->fd(), &uno, sizeof uno);
  });
  struct QuitarAviso {
    const ContextoPtr& ctx;
    int id;
    ~QuitarAviso() { ctx->quitarAviso(id); }
  } quitar{ctx, idAviso};

  BytesPrivados bloque(kBloque);
  bool termino = false;
  std::optional<Reloj::time_point> finEspera;  // plazo para que se cierren las tuberías
  for (;;) {
    if (!termino) termino = hijo.termino();
    if (!termino && !r.PlazoVencido && ctx->terminado()) {
      hijo.matarGrupo();
      r.PlazoVencido = true;
    }
    if (!finEspera && (termino || r.PlazoVencido)) finEspera = Reloj::now() + orden.EsperaTubos;
    const bool tubosAbiertos = salLee || errLee;
    if (termino && !tubosAbiertos) break;
    if (finEspera && Reloj::now() >= *finEspera) {
      r.TubosForzados = tubosAbiertos;
      break;
    }

    std::array<pollfd, 4> fds{};
    std::size_t n = 0;
    const auto vigilar = [&](const Descriptor& d) {
      if (d) fds[n++] = pollfd{d.fd(), POLLIN, 0};
    };
    vigilar(salLee);
    vigilar(errLee);
    if (!termino) vigilar(pidfd);
    if (!r.PlazoVencido) vigilar(*aviso);
    int espera = -1;
    const auto acotar = [&espera](int ms) { espera = espera < 0 ? ms : std::min(espera, ms); };
    if (finEspera) acotar(milisegundosHasta(*finEspera));
    if (!termino && !r.PlazoVencido) {
      if (const auto resta = ctx->restante()) acotar(milisegundosHasta(Reloj::now() + *resta));
      if (!pidfd) acotar(static_cast<int>(kSondeoFin.count()));
    }
    if (::poll(fds.data(), n, espera) < 0 && errno != EINTR) {
      r.TubosForzados = true;  // no se pudo seguir leyendo: la salida no cuenta como completa
      break;
    }
    for (std::size_t i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == salLee.fd()) {
        leerBloque(salLee, bloque, &salida);
      } else if (fds[i].fd == errLee.fd()) {
        leerBloque(errLee, bloque, nullptr);  // la salida de error se lee para no bloquear al hijo
      }
    }
  }
  // Nada de la corrida sobrevive a ella: se mata lo que quede del grupo mientras el hijo,
  // aún sin recoger, reserva su número; después se recoge.
  hijo.matarGrupo();
  const int estado = hijo.recoger();
  if (WIFEXITED(estado)) r.Codigo = WEXITSTATUS(estado);
  borrarBytes(bloque);
  return r;
}

}  // namespace trovak::plataforma
