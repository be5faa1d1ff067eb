#include <windows.h>
#include <winsock2.h>

#include <algorithm>

#include "sistema_prueba.h"

namespace trovak::prueba {

bool enviarPorSocket(std::intptr_t socket, std::string_view bytes) {
  const auto s = static_cast<SOCKET>(socket);
  while (!bytes.empty()) {
    // send toma un int: trozos de 1 MiB como mucho.
    const int trozo = static_cast<int>(std::min<std::size_t>(bytes.size(), std::size_t{1} << 20));
    const int n = ::send(s, bytes.data(), trozo, 0);
    if (n == SOCKET_ERROR && ::WSAGetLastError() == WSAEWOULDBLOCK) {
      WSAPOLLFD p{};
      p.fd = s;
      p.events = POLLWRNORM;
      if (::WSAPoll(&p, 1, 10000) <= 0) return false;
      continue;
    }
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// La prioridad de Windows crece con la importancia del hilo: la cortesía es su opuesto.
// Winsock no deja fijar el tamaño de segmento: la ventana pequeña basta.
bool achicarSegmentos(std::intptr_t) { return false; }

int cortesiaDelHilo() { return -::GetThreadPriority(::GetCurrentThread()); }

}  // namespace trovak::prueba
