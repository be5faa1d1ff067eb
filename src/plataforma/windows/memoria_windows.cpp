#include <malloc.h>

#include "plataforma/memoria.h"

namespace trovak::plataforma {

// El montón del CRT es uno para todos los hilos (no hay zonas por hilo) y los bloques de más
// de unos 512 KiB van directamente a VirtualAlloc y vuelven al sistema al liberarse: no hay
// nada que acotar.
void acotarMemoria() {}

// _heapmin compacta el montón del CRT y devuelve al sistema sus páginas libres.
void devolverMemoriaLibre() { _heapmin(); }

}  // namespace trovak::plataforma
