// Avisos del sistema que piden terminar el proceso, llevados a la parada ordenada del programa.
// Linux: SIGINT, SIGTERM, SIGHUP y SIGQUIT, cada vez que lleguen. Windows: Ctrl+C, Ctrl+Break,
// el cierre de la consola, el fin de sesión y el apagado (por la consola y por una ventana
// oculta que recibe WM_QUERYENDSESSION/WM_ENDSESSION, también sin consola).
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace trovak::plataforma {

class EsperaParada {
 public:
  // `alPedir(repetido)` se llama en un hilo de aviso por cada aviso (`repetido` desde el
  // segundo) y no debe bloquear. Cuando el sistema terminará el proceso en cuanto el aviso
  // vuelva (cierre de consola, fin de sesión, apagado), el aviso espera a `terminada()` como
  // mucho `plazo`; agotado el plazo llama a `ultimoRecurso` (quitar lo que no puede quedar
  // atrás) y vuelve.
  EsperaParada(std::function<void(bool repetido)> alPedir, std::function<void()> ultimoRecurso,
               std::chrono::milliseconds plazo);
  ~EsperaParada();
  EsperaParada(const EsperaParada&) = delete;
  EsperaParada& operator=(const EsperaParada&) = delete;

  // La parada ordenada acabó (el archivo de instancia ya no está).
  void terminada();

  // Lo que la implementación de cada sistema guarda.
  struct Estado;

 private:
  std::unique_ptr<Estado> estado_;
};

// Parte común de las implementaciones: cuenta los avisos y espera a la parada.
class TurnoParada {
 public:
  TurnoParada(std::function<void(bool)> alPedir, std::function<void()> ultimoRecurso,
              std::chrono::milliseconds plazo)
      : alPedir_(std::move(alPedir)), ultimoRecurso_(std::move(ultimoRecurso)), plazo_(plazo) {}

  void avisar() {
    bool repetido;
    {
      std::lock_guard<std::mutex> l(mu_);
      if (cerrado_) return;
      repetido = avisos_++ > 0;
      ++enCurso_;
    }
    alPedir_(repetido);
    salir();
  }

  // Espera la parada hasta el plazo; si no llega, el último recurso.
  void esperarTerminada() {
    std::unique_lock<std::mutex> l(mu_);
    if (cerrado_) return;
    ++enCurso_;
    const bool llego = cv_.wait_for(l, plazo_, [&] { return terminada_; });
    l.unlock();
    if (!llego) ultimoRecurso_();
    salir();
  }

  void terminada() {
    {
      std::lock_guard<std::mutex> l(mu_);
      terminada_ = true;
    }
    cv_.notify_all();
  }

  // No admite más avisos y espera a los hilos de aviso que están dentro.
  void cerrar() {
    std::unique_lock<std::mutex> l(mu_);
    cerrado_ = true;
    terminada_ = true;
    cv_.notify_all();
    cv_.wait(l, [&] { return enCurso_ == 0; });
  }

 private:
  std::function<void(bool)> alPedir_;
  std::function<void()> ultimoRecurso_;
  std::chrono::milliseconds plazo_;
  std::mutex mu_;
  std::condition_variable cv_;
  void salir() {
    {
      std::lock_guard<std::mutex> l(mu_);
      --enCurso_;
    }
    cv_.notify_all();
  }

  int avisos_ = 0;          // bajo `mu_`
  int enCurso_ = 0;         // hilos de aviso dentro, bajo `mu_`
  bool terminada_ = false;  // bajo `mu_`
  bool cerrado_ = false;    // bajo `mu_`
};

}  // namespace trovak::plataforma
