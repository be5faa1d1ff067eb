#include "plataforma/windows/winsock_windows.h"

namespace trovak::plataforma {

bool iniciarWinsock() {
  // Se queda iniciado hasta que el proceso termina.
  static const bool iniciado = [] {
    WSADATA datos{};
    return ::WSAStartup(MAKEWORD(2, 2), &datos) == 0;
  }();
  return iniciado;
}

}  // namespace trovak::plataforma
