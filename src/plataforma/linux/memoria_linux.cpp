#include <malloc.h>

#include "plataforma/memoria.h"

namespace trovak::plataforma {

namespace {

// glibc abre una zona de montón por cada hilo que asigna a la vez que otro (hasta ocho por
// núcleo) y cada una guarda lo que sus hilos liberaron; dos bastan para un solo usuario.
constexpr int kZonasMonton = 2;
// Fijar el umbral apaga su ajuste dinámico: sin esto glibc lo sube al tamaño del último
// bloque grande liberado y los siguientes textos grandes se quedan en las zonas.
constexpr int kUmbralBloqueGrande = 256 * 1024;

}  // namespace

void acotarMemoria() {
  mallopt(M_ARENA_MAX, kZonasMonton);
  mallopt(M_MMAP_THRESHOLD, kUmbralBloqueGrande);
}

void devolverMemoriaLibre() { malloc_trim(0); }

}  // namespace trovak::plataforma
