// Señal sin datos que se cierra una sola vez: quien espera despierta al cerrarse y, una vez
// cerrada, toda espera posterior vuelve en el acto.
#pragma once

#include <chrono>
#include <condition_variable>

#include "comun/anotaciones_hilos.h"

namespace trovak {

class Senal {
 public:
  // Cierra la señal; las siguientes llamadas no hacen nada.
  void cerrar() {
    {
      Cerrojo l(mu_);
      cerrada_ = true;
    }
    cv_.notify_all();
  }

  bool cerrada() const {
    Cerrojo l(mu_);
    return cerrada_;
  }

  void esperar() const {
    Cerrojo l(mu_);
    while (!cerrada_) mu_.esperar(cv_);
  }

  // Espera como mucho `plazo`; devuelve true si la señal está cerrada.
  template <class Rep, class Period>
  bool esperarPor(std::chrono::duration<Rep, Period> plazo) const {
    const auto fin = std::chrono::steady_clock::now() + plazo;
    Cerrojo l(mu_);
    while (!cerrada_) {
      if (!mu_.esperarHasta(cv_, fin)) return cerrada_;
    }
    return true;
  }

 private:
  mutable Mutex mu_;
  mutable std::condition_variable cv_;
  bool cerrada_ GUARDADO_POR(mu_) = false;
};

}  // namespace trovak
