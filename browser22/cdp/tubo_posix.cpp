/*
 * Carries NUL-terminated messages over descriptors, using poll to limit each wait for input.
 * Writers take turns through a mutex, while the reading state has no lock and relies on a single
 * receiving thread.
 */
#include "tubo_posix.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace trovak::browser22::cdp {

namespace {

// Escribe todo `datos`, esperando si el tubo está lleno.
bool escribirTodo(int fd, std::string_view datos) {
  while (!datos.empty()) {
    const ssize_t n = write(fd, datos.data(), datos.size());
    if (n < 0 && errno == EINTR) continue;
    // Happens only with a non-blocking descriptor. When the second runs out, the write is simply
    // tried again.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      if (poll(&p, 1, 1000) < 0 && errno != EINTR) return false;
      continue;
    }
    if (n <= 0) return false;
    // write may accept only part of the data; the loop goes on with the rest.
    datos.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

TuboPosix::TuboPosix(int lectura, int escritura) : lectura_(lectura), escritura_(escritura) {
  signal(SIGPIPE, SIG_IGN);
}

TuboPosix::~TuboPosix() {
  if (lectura_ >= 0) close(lectura_);
  // A shared socket is closed once: a second close could hit a descriptor opened meanwhile
  // elsewhere.
  if (escritura_ >= 0 && escritura_ != lectura_) close(escritura_);
}

bool TuboPosix::enviar(std::string_view mensaje) {
  // Held for the whole message, since pieces from two threads could otherwise mix within one
  // frame.
  std::lock_guard<std::mutex> l(escribiendo_);
  if (escritura_ < 0) return false;
  std::string marco(mensaje);
  marco.push_back('\0');
  return escribirTodo(escritura_, marco);
}

Recepcion TuboPosix::recibir(std::chrono::milliseconds plazo) {
  const auto hasta = std::chrono::steady_clock::now() + plazo;
  while (true) {
    if (auto m = divisor_.siguiente()) return {Recepcion::Estado::mensaje, std::move(*m)};
    if (fin_ || lectura_ < 0) return {Recepcion::Estado::fin, {}};
    const auto resta =
        std::chrono::duration_cast<std::chrono::milliseconds>(hasta - std::chrono::steady_clock::now());
    if (resta.count() < 0) return {Recepcion::Estado::plazo, {}};
    pollfd p{lectura_, POLLIN, 0};
    const int r = poll(&p, 1, static_cast<int>(resta.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      fin_ = true;
      continue;
    }
    if (r == 0) return {Recepcion::Estado::plazo, {}};
    char buf[65536];
    const ssize_t n = read(lectura_, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // A read of 0 is the end of the stream. Messages cut before it, or before an oversized one,
    // still come out first on the next turns.
    if (n <= 0 || !divisor_.agregar(std::string_view(buf, static_cast<std::size_t>(n)))) fin_ = true;
  }
}

}  // namespace trovak::browser22::cdp
