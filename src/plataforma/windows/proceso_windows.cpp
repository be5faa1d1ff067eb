#include <windows.h>

#include "plataforma/proceso.h"

namespace trovak::plataforma {

long idProceso() { return static_cast<long>(::GetCurrentProcessId()); }

void prepararProceso() {
  // En Windows escribir en una tubería cerrada ya devuelve un error y los sockets no tienen
  // un límite por proceso que subir. Lo que sí se evita: que un fallo grave abra un diálogo
  // del sistema que deje el programa esperando a una persona.
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
}

void noHeredar(std::intptr_t descriptor) {
  // Vale para manejadores y para sockets de Winsock (un SOCKET es un manejador).
  ::SetHandleInformation(reinterpret_cast<HANDLE>(descriptor), HANDLE_FLAG_INHERIT, 0);
}

void bajarPrioridadDelHilo() {
  // La prioridad de un hilo es solo suya; la más baja dentro de la clase del proceso.
  ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_LOWEST);
}

}  // namespace trovak::plataforma
