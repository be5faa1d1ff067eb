// Procesos de Windows vistos desde las pruebas.
#pragma once

#include <windows.h>

namespace trovak::prueba {

// El proceso sigue vivo tras esperar hasta `esperaMs` a que termine (un proceso que se mata
// tarda un momento en terminar).
inline bool sigueVivo(DWORD pid, DWORD esperaMs = 0) {
  HANDLE h = ::OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (h == nullptr) return false;
  const bool vivo = ::WaitForSingleObject(h, esperaMs) == WAIT_TIMEOUT;
  ::CloseHandle(h);
  return vivo;
}

}  // namespace trovak::prueba
