// Socket UDP conectado en Windows. El socket avisa de que puede leer o escribir por un evento
// (WSAEventSelect); cada envío o lectura espera ese evento, el de cancelación y a lo sumo
// hasta el plazo del contexto.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
// clang-format on

#include <chrono>
#include <cstring>

#include "plataforma/red.h"
#include "plataforma/windows/manejador_windows.h"
#include "plataforma/windows/winsock_windows.h"

namespace trovak::plataforma {

namespace {

class SocketUDPWindows final : public SocketUDP {
 public:
  SocketUDPWindows(ContextoPtr ctx, Socket s, Manejador listo, std::shared_ptr<Manejador> despertador)
      : ctx_(std::move(ctx)),
        s_(std::move(s)),
        listo_(std::move(listo)),
        despertador_(std::move(despertador)) {
    // El aviso guarda su propia referencia al evento: puede llegar tarde sin tocar un
    // manejador ya cerrado.
    aviso_ = ctx_->alCancelar([d = despertador_] { ::SetEvent(d->get()); });
  }
  ~SocketUDPWindows() override { ctx_->quitarAviso(aviso_); }

  bool enviar(std::span<const std::uint8_t> datos) override {
    for (;;) {
      if (ctx_->terminado()) return false;
      const int n =
          ::send(s_.get(), reinterpret_cast<const char*>(datos.data()), static_cast<int>(datos.size()), 0);
      if (n >= 0) return static_cast<std::size_t>(n) == datos.size();
      if (::WSAGetLastError() != WSAEWOULDBLOCK || !esperar()) return false;
    }
  }

  std::optional<std::vector<std::uint8_t>> recibir(std::size_t maximo) override {
    std::vector<std::uint8_t> buf(maximo);
    for (;;) {
      if (ctx_->terminado()) return std::nullopt;
      const int n = ::recv(s_.get(), reinterpret_cast<char*>(buf.data()), static_cast<int>(buf.size()), 0);
      if (n >= 0) {
        buf.resize(static_cast<std::size_t>(n));
        return buf;
      }
      // Un datagrama más largo que `maximo` llega cortado: se entrega lo que cupo, como recv
      // en Linux.
      if (::WSAGetLastError() == WSAEMSGSIZE) return buf;
      if (::WSAGetLastError() != WSAEWOULDBLOCK || !esperar()) return std::nullopt;
    }
  }

 private:
  // Espera a que el socket esté listo; false si el contexto terminó antes.
  bool esperar() {
    for (;;) {
      if (ctx_->terminado()) return false;
      DWORD espera = INFINITE;
      if (const auto queda = ctx_->restante()) {
        espera = static_cast<DWORD>(std::chrono::ceil<std::chrono::milliseconds>(*queda).count());
      }
      const HANDLE eventos[2] = {listo_.get(), despertador_->get()};
      const DWORD r = ::WaitForMultipleObjects(2, eventos, FALSE, espera);
      if (r == WAIT_OBJECT_0) {
        ::ResetEvent(listo_.get());  // la llamada siguiente lo vuelve a pedir si no hay nada
        return true;
      }
      if (r != WAIT_TIMEOUT) return false;  // cancelado o fallo de la espera
      // El plazo: lo confirma terminado().
    }
  }

  ContextoPtr ctx_;
  Socket s_;
  Manejador listo_;
  std::shared_ptr<Manejador> despertador_;
  int aviso_ = 0;
};

}  // namespace

std::unique_ptr<SocketUDP> abrirUDP(const ContextoPtr& ctx, const DireccionIP& ip, std::uint16_t puerto) {
  const auto v4 = comoIPv4(ip);
  if (!v4 || ctx->terminado() || !iniciarWinsock()) return nullptr;
  // Sin herencia: un programa arrancado por este proceso no se queda con el socket.
  Socket s(::WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT));
  Manejador listo(::WSACreateEvent());
  auto despertador = std::make_shared<Manejador>(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!s || !listo || !*despertador) return nullptr;
  sockaddr_in dir{};
  dir.sin_family = AF_INET;
  dir.sin_port = ::htons(puerto);
  std::memcpy(&dir.sin_addr, v4->data(), 4);
  if (::connect(s.get(), reinterpret_cast<const sockaddr*>(&dir), sizeof dir) != 0) return nullptr;
  // Desde aquí el socket no bloquea: cada llamada que no puede seguir espera el evento.
  if (::WSAEventSelect(s.get(), listo.get(), FD_READ | FD_WRITE) != 0) return nullptr;
  return std::make_unique<SocketUDPWindows>(ctx, std::move(s), std::move(listo), std::move(despertador));
}

}  // namespace trovak::plataforma
