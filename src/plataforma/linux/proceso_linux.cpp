#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>

#include "plataforma/proceso.h"

namespace trovak::plataforma {

long idProceso() { return static_cast<long>(::getpid()); }

void prepararProceso() {
  // Una salida estándar o de error cerrada (p. ej. una tubería) no debe matar el programa.
  std::signal(SIGPIPE, SIG_IGN);
  // Cada conexión del servidor usa varios descriptores: se sube el límite blando al duro
  // para no quedarse sin ellos con pocas conexiones.
  rlimit r{};
  if (::getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur < r.rlim_max) {
    r.rlim_cur = r.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &r);
  }
}

void noHeredar(std::intptr_t descriptor) {
  const int fd = static_cast<int>(descriptor);
  const int banderas = ::fcntl(fd, F_GETFD);
  if (banderas >= 0) ::fcntl(fd, F_SETFD, banderas | FD_CLOEXEC);
}

void bajarPrioridadDelHilo() {
  // En Linux la prioridad de setpriority con un id de hilo es la de ese hilo solo. Diez
  // puntos de nice: un hilo así recibe una décima parte de la CPU frente a uno normal.
  const auto hilo = static_cast<id_t>(::syscall(SYS_gettid));
  ::setpriority(PRIO_PROCESS, hilo, std::min(19, ::getpriority(PRIO_PROCESS, hilo) + 10));
}

}  // namespace trovak::plataforma
