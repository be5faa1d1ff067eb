// Socket UDP conectado en Linux. Cada envío o lectura espera con poll a lo sumo hasta el
// plazo del contexto; la cancelación despierta la espera por un eventfd.
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "plataforma/linux/descriptor_linux.h"
#include "plataforma/red.h"

namespace trovak::plataforma {

namespace {

class SocketUDPLinux final : public SocketUDP {
 public:
  SocketUDPLinux(ContextoPtr ctx, Descriptor fd, std::shared_ptr<Descriptor> despertador)
      : ctx_(std::move(ctx)), fd_(std::move(fd)), despertador_(std::move(despertador)) {
    // El aviso guarda su propia referencia al eventfd: puede llegar tarde sin tocar un
    // descriptor ya cerrado.
    aviso_ = ctx_->alCancelar([d = despertador_] {
      const std::uint64_t uno = 1;
      [[maybe_unused]] const ssize_t n = ::write(d->fd(), &uno, sizeof uno);
    });
  }
  ~SocketUDPLinux() override { ctx_->quitarAviso(aviso_); }

  bool enviar(std::span<const std::uint8_t> datos) override {
    for (;;) {
      if (!esperar(POLLOUT)) return false;
      const ssize_t n = ::send(fd_.fd(), datos.data(), datos.size(), MSG_DONTWAIT);
      if (n >= 0) return static_cast<std::size_t>(n) == datos.size();
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
    }
  }

  std::optional<std::vector<std::uint8_t>> recibir(std::size_t maximo) override {
    std::vector<std::uint8_t> buf(maximo);
    for (;;) {
      if (!esperar(POLLIN)) return std::nullopt;
      const ssize_t n = ::recv(fd_.fd(), buf.data(), buf.size(), MSG_DONTWAIT);
      if (n >= 0) {
        buf.resize(static_cast<std::size_t>(n));
        return buf;
      }
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return std::nullopt;
    }
  }

 private:
  // Espera el evento hasta el plazo; false si el contexto terminó antes.
  bool esperar(short evento) {
    for (;;) {
      if (ctx_->terminado()) return false;
      timespec ts{};
      timespec* limite = nullptr;
      if (const auto queda = ctx_->restante()) {
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(*queda).count();
        ts = {static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
        limite = &ts;
      }
      pollfd p[2] = {{fd_.fd(), evento, 0}, {despertador_->fd(), POLLIN, 0}};
      const int r = ::ppoll(p, 2, limite, nullptr);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0 || p[1].revents) return false;
      if (r == 0) continue;  // el plazo: lo confirma terminado()
      return true;           // listo, o un error que la llamada siguiente devuelve
    }
  }

  ContextoPtr ctx_;
  Descriptor fd_;
  std::shared_ptr<Descriptor> despertador_;
  int aviso_ = 0;
};

}  // namespace

std::unique_ptr<SocketUDP> abrirUDP(const ContextoPtr& ctx, const DireccionIP& ip, std::uint16_t puerto) {
  const auto v4 = comoIPv4(ip);
  if (!v4 || ctx->terminado()) return nullptr;
  Descriptor fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  auto despertador = std::make_shared<Descriptor>(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!fd || !*despertador) return nullptr;
  sockaddr_in dir{};
  dir.sin_family = AF_INET;
  dir.sin_port = htons(puerto);
  std::memcpy(&dir.sin_addr, v4->data(), 4);
  if (::connect(fd.fd(), reinterpret_cast<const sockaddr*>(&dir), sizeof dir) != 0) return nullptr;
  return std::make_unique<SocketUDPLinux>(ctx, std::move(fd), std::move(despertador));
}

}  // namespace trovak::plataforma
