#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "sistema_prueba.h"

namespace trovak::prueba {

bool enviarPorSocket(std::intptr_t socket, std::string_view bytes) {
  const int fd = static_cast<int>(socket);
  while (!bytes.empty()) {
    // MSG_NOSIGNAL: un par que ya cerró da un error, no SIGPIPE.
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Asio deja el socket sin bloqueo tras su primera operación: se espera a poder escribir.
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, 10000) <= 0) return false;
      continue;
    }
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool achicarSegmentos(std::intptr_t socket) {
  const int mss = 536;
  return ::setsockopt(static_cast<int>(socket), IPPROTO_TCP, TCP_MAXSEG, &mss, sizeof mss) == 0;
}

int cortesiaDelHilo() {
  const auto hilo = static_cast<id_t>(::syscall(SYS_gettid));
  return ::getpriority(PRIO_PROCESS, hilo);
}

}  // namespace trovak::prueba
