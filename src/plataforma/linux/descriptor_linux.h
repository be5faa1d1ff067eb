// Descriptor de archivo o socket que se cierra al salir de su ámbito (solo capa Linux).
#pragma once

#include <unistd.h>

#include <utility>

namespace trovak::plataforma {

class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(Descriptor&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& o) noexcept {
    if (this != &o) {
      cerrar();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { cerrar(); }

  int fd() const { return fd_; }
  // Deja de ser dueño del descriptor y lo devuelve sin cerrarlo.
  int soltar() { return std::exchange(fd_, -1); }
  bool valido() const { return fd_ >= 0; }
  explicit operator bool() const { return valido(); }

 private:
  void cerrar() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_ = -1;
};

}  // namespace trovak::plataforma
