// Winsock para la capa de Windows: arranque único de la biblioteca y un socket que se cierra
// al salir de su ámbito (solo capa Windows).
#pragma once

#include <winsock2.h>

#include <utility>

namespace trovak::plataforma {

// Arranca Winsock 2.2 una vez por proceso. false si no se pudo.
bool iniciarWinsock();

class Socket {
 public:
  Socket() = default;
  explicit Socket(SOCKET s) : s_(s) {}
  Socket(Socket&& o) noexcept : s_(std::exchange(o.s_, INVALID_SOCKET)) {}
  Socket& operator=(Socket&& o) noexcept {
    if (this != &o) {
      cerrar();
      s_ = std::exchange(o.s_, INVALID_SOCKET);
    }
    return *this;
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() { cerrar(); }

  SOCKET get() const { return s_; }
  explicit operator bool() const { return s_ != INVALID_SOCKET; }

 private:
  void cerrar() {
    if (s_ != INVALID_SOCKET) ::closesocket(s_);
    s_ = INVALID_SOCKET;
  }
  SOCKET s_ = INVALID_SOCKET;
};

}  // namespace trovak::plataforma
