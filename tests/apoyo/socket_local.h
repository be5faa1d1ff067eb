// Socket TCP crudo a 127.0.0.1 para las pruebas de integración y los bancos de Linux, que
// hablan con el programa sin ningún cliente HTTP de por medio.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <functional>

namespace trovak::prueba {

// Conecta a 127.0.0.1:`puerto`; `antes` recibe el socket sin conectar (para fijar opciones).
// -1 si no se pudo.
inline int conectarBucleLocal(int puerto, const std::function<void(int)>& antes = nullptr) {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  if (antes) antes(s);
  sockaddr_in dir{};
  dir.sin_family = AF_INET;
  dir.sin_port = htons(static_cast<std::uint16_t>(puerto));
  dir.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(s, reinterpret_cast<sockaddr*>(&dir), sizeof dir) != 0) {
    ::close(s);
    return -1;
  }
  return s;
}

}  // namespace trovak::prueba
