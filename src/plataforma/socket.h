// Socket del sistema para una biblioteca que abre sus propias conexiones (el cliente HTTPS de
// libcurl): lo crea el sistema sin que lo hereden los procesos hijos. El socket pasa a quien
// lo pidió, que lo cierra.
#pragma once

#include <cstdint>

namespace trovak::plataforma {

// Asa de un socket del sistema como número (un descriptor en Linux, un SOCKET en Windows).
using SocketSistema = std::intptr_t;
inline constexpr SocketSistema kSocketInvalido = -1;

// Socket con esa familia, tipo y protocolo (los números del sistema, los que da la biblioteca);
// kSocketInvalido si falló.
SocketSistema abrirSocket(int familia, int tipo, int protocolo);

}  // namespace trovak::plataforma
