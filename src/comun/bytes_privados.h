// Bytes que no deben quedar en memoria cuando se sueltan (la salida cruda del navegador
// privado): el asignador los sobrescribe con ceros antes de devolver la memoria, también
// cuando el vector crece y cambia de bloque.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

namespace trovak {

// Pone a cero `n` bytes sin que el compilador pueda quitar la escritura por inútil.
inline void borrarMemoria(void* p, std::size_t n) {
  static void* (*const volatile poner)(void*, int, std::size_t) = std::memset;
  if (p != nullptr && n > 0) poner(p, 0, n);
}

template <class T>
struct AsignadorQueBorra {
  using value_type = T;
  AsignadorQueBorra() = default;
  template <class U>
  AsignadorQueBorra(const AsignadorQueBorra<U>&) noexcept {}
  T* allocate(std::size_t n) { return std::allocator<T>().allocate(n); }
  void deallocate(T* p, std::size_t n) noexcept {
    borrarMemoria(p, n * sizeof(T));
    std::allocator<T>().deallocate(p, n);
  }
  template <class U>
  friend bool operator==(const AsignadorQueBorra&, const AsignadorQueBorra<U>&) noexcept {
    return true;
  }
};

using BytesPrivados = std::vector<char, AsignadorQueBorra<char>>;

// Sobrescribe con ceros el contenido (el tamaño no cambia).
inline void borrarBytes(BytesPrivados& b) { borrarMemoria(b.data(), b.size()); }

}  // namespace trovak
