// Socket de libcurl en Linux: socket(2) con SOCK_CLOEXEC.
#include <sys/socket.h>

#include "plataforma/socket_curl.h"

namespace trovak::plataforma {

curl_socket_t abrirSocketCurl(int familia, int tipo, int protocolo) {
  const int s = ::socket(familia, tipo | SOCK_CLOEXEC, protocolo);
  return s < 0 ? CURL_SOCKET_BAD : s;
}

}  // namespace trovak::plataforma
