// Socket de una biblioteca en Linux: socket(2) con SOCK_CLOEXEC.
#include <sys/socket.h>

#include "plataforma/socket.h"

namespace trovak::plataforma {

SocketSistema abrirSocket(int familia, int tipo, int protocolo) {
  const int s = ::socket(familia, tipo | SOCK_CLOEXEC, protocolo);
  return s < 0 ? kSocketInvalido : s;
}

}  // namespace trovak::plataforma
