// Memoria dinámica del proceso: un programa de larga vida que contesta textos de cientos de KB
// desde varios hilos no debe quedarse con la memoria que ya liberó.
#pragma once

namespace trovak::plataforma {

// Ajusta el montón de todo el proceso: pocas zonas de montón aunque muchos hilos asignen, y los
// bloques grandes (las respuestas del estado) pedidos al sistema y devueltos al liberarse.
// Puede llamarse más de una vez; conviene hacerlo al arrancar, antes de crear hilos.
void acotarMemoria();

// Devuelve al sistema las páginas libres del montón (tras soltar un resultado grande).
void devolverMemoriaLibre();

}  // namespace trovak::plataforma
