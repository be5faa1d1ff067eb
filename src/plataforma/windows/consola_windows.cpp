// Un programa de ventanas (subsistema windows) arranca sin consola. Desde cmd o PowerShell, sus
// flujos estándar no llevan a ninguna parte salvo que se redirijan: el programa se une entonces
// a la consola de su proceso padre y reabre sobre ella los que no estén redirigidos, para que la
// dirección de --sin-ventana, la ayuda y los errores de las opciones salgan allí.
#include <windows.h>

#include <io.h>
#include <cstdio>
#include <cstdlib>

#include "plataforma/consola.h"

namespace trovak::plataforma {

namespace {

UINT paginaAnterior = 0;  // página de códigos de salida de la consola antes de unirse

// El manejador estándar `id` ya lleva a un archivo, una tubería o una consola.
bool utilizable(DWORD id) {
  const HANDLE h = ::GetStdHandle(id);
  return h != nullptr && h != INVALID_HANDLE_VALUE && ::GetFileType(h) != FILE_TYPE_UNKNOWN;
}

// Reabre `flujo` sobre el dispositivo de consola `dispositivo` y deja su manejador como el
// estándar `id`, para quien escriba con GetStdHandle.
void reabrir(std::FILE* flujo, const char* dispositivo, const char* modo, DWORD id) {
  if (std::freopen(dispositivo, modo, flujo) == nullptr) return;
  const intptr_t h = ::_get_osfhandle(::_fileno(flujo));
  if (h != -1) ::SetStdHandle(id, reinterpret_cast<HANDLE>(h));
}

}  // namespace

void unirseAConsolaDelPadre() {
  const bool entrada = utilizable(STD_INPUT_HANDLE);
  const bool salida = utilizable(STD_OUTPUT_HANDLE);
  const bool error = utilizable(STD_ERROR_HANDLE);
  if (salida && error) return;
  // Sin padre con consola (doble clic, un acceso directo): sin consola.
  if (!::AttachConsole(ATTACH_PARENT_PROCESS)) return;
  // El programa escribe UTF-8; la consola interpreta lo que recibe con su página de códigos
  // (la OEM, 850 en España). Mientras el programa vive la consola usa UTF-8, y al salir vuelve
  // a la que tenía su dueño.
  paginaAnterior = ::GetConsoleOutputCP();
  if (paginaAnterior != CP_UTF8 && ::SetConsoleOutputCP(CP_UTF8))
    std::atexit([] { ::SetConsoleOutputCP(paginaAnterior); });
  if (!salida) reabrir(stdout, "CONOUT$", "w", STD_OUTPUT_HANDLE);
  if (!error) {
    reabrir(stderr, "CONOUT$", "w", STD_ERROR_HANDLE);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
  }
  if (!entrada) reabrir(stdin, "CONIN$", "r", STD_INPUT_HANDLE);
}

}  // namespace trovak::plataforma
