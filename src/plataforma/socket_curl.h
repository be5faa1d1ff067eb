// Socket de las conexiones que abre libcurl: lo crea el sistema sin que lo hereden los
// procesos hijos (la sonda HTTPS anota además el instante de cada apertura).
#pragma once

#include <curl/curl.h>

namespace trovak::plataforma {

// Socket con la familia, el tipo y el protocolo que pide libcurl; CURL_SOCKET_BAD si falló.
curl_socket_t abrirSocketCurl(int familia, int tipo, int protocolo);

}  // namespace trovak::plataforma
