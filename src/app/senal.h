// Señal sin datos que se cierra una sola vez: quien espera despierta al cerrarse y, una vez
// cerrada, toda espera posterior vuelve en el acto.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace trovak {

class Senal {
 public:
  // Cierra la señal; las siguientes llamadas no hacen nada.
  void cerrar() {
    {
      std::lock_guard<std::mutex> l(mu_);
      cerrada_ = true;
    }
    cv_.notify_all();
  }

  bool cerrada() const {
    std::lock_guard<std::mutex> l(mu_);
    return cerrada_;
  }

  void esperar() const {
    std::unique_lock<std::mutex> l(mu_);
    cv_.wait(l, [&] { return cerrada_; });
  }

  // Espera como mucho `plazo`; devuelve true si la señal está cerrada.
  template <class Rep, class Period>
  bool esperarPor(std::chrono::duration<Rep, Period> plazo) const {
    std::unique_lock<std::mutex> l(mu_);
    return cv_.wait_for(l, plazo, [&] { return cerrada_; });
  }

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  bool cerrada_ = false;
};

}  // namespace trovak
