// El tubo privado de un programa hijo de prueba, visto desde el hijo (como un navegador con
// --remote-debugging-pipe): lee mensajes terminados en NUL de su descriptor 3 del C runtime y
// contesta, también terminados en NUL, en su descriptor 4.
#pragma once

// clang-format off
#include <windows.h>
// clang-format on
#include <io.h>

#include <optional>
#include <string>

namespace trovak::pruebas {

inline HANDLE manejadorDe(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

inline bool contestar(HANDLE h, std::string s) {
  s.push_back('\0');
  std::size_t hecho = 0;
  while (hecho < s.size()) {
    DWORD n = 0;
    if (!::WriteFile(h, s.data() + hecho, static_cast<DWORD>(s.size() - hecho), &n, nullptr)) return false;
    hecho += n;
  }
  return true;
}

// Pasa cada mensaje de `entrada` a `alMensaje` hasta que el otro extremo cierra (da 0) o
// `alMensaje` da un código de salida.
template <class F>
int leerMensajes(HANDLE entrada, F&& alMensaje) {
  std::string pendiente;
  char bloque[65536];
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(entrada, bloque, sizeof bloque, &n, nullptr) || n == 0) return 0;
    pendiente.append(bloque, n);
    for (auto fin = pendiente.find('\0'); fin != std::string::npos; fin = pendiente.find('\0')) {
      const std::string m = pendiente.substr(0, fin);
      pendiente.erase(0, fin + 1);
      if (const std::optional<int> codigo = alMensaje(m)) return *codigo;
    }
  }
}

}  // namespace trovak::pruebas
