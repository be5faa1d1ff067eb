// Manejadores de Windows que se liberan al salir de su ámbito (solo capa Windows).
#pragma once

#include <windows.h>

#include <utility>

namespace trovak::plataforma {

// Manejador de núcleo (archivo, proceso, evento, tubería...) cerrado con CloseHandle. Nulo e
// INVALID_HANDLE_VALUE cuentan como vacío.
class Manejador {
 public:
  Manejador() = default;
  explicit Manejador(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  Manejador(Manejador&& o) noexcept : h_(std::exchange(o.h_, nullptr)) {}
  Manejador& operator=(Manejador&& o) noexcept {
    if (this != &o) {
      cerrar();
      h_ = std::exchange(o.h_, nullptr);
    }
    return *this;
  }
  Manejador(const Manejador&) = delete;
  Manejador& operator=(const Manejador&) = delete;
  ~Manejador() { cerrar(); }

  HANDLE get() const { return h_; }
  // Deja de ser dueño del manejador y lo devuelve sin cerrarlo.
  HANDLE soltar() { return std::exchange(h_, nullptr); }
  explicit operator bool() const { return h_ != nullptr; }

 private:
  void cerrar() {
    if (h_ != nullptr) ::CloseHandle(h_);
    h_ = nullptr;
  }
  HANDLE h_ = nullptr;
};

// Memoria que el sistema entrega para liberar con LocalFree (descriptores de seguridad, SID
// en texto).
template <typename T>
class MemoriaLocal {
 public:
  MemoriaLocal() = default;
  MemoriaLocal(const MemoriaLocal&) = delete;
  MemoriaLocal& operator=(const MemoriaLocal&) = delete;
  ~MemoriaLocal() {
    if (p_ != nullptr) ::LocalFree(reinterpret_cast<HLOCAL>(p_));
  }
  T get() const { return p_; }
  // Dirección donde la función del sistema deja el puntero.
  T* destino() { return &p_; }

 private:
  T p_ = nullptr;
};

}  // namespace trovak::plataforma
