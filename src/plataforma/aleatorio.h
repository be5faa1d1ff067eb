// Fuente criptográfica de azar del sistema operativo.
#pragma once

#include <cstddef>

namespace trovak::plataforma {

// Llena `destino` con `n` bytes aleatorios. Devuelve false si la fuente falló.
bool bytesAleatorios(void* destino, std::size_t n);

}  // namespace trovak::plataforma
