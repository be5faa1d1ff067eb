// App de prueba: reloj manual y motores simulados.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "app/app.h"

namespace trovak::prueba {

// Gives the tests a clock that moves when avanzar is called and an App whose engines are callables
// a test can swap. AppPrueba hands RelojManual to App as a lambda holding a reference, so the
// clock must outlive the App. The offset is atomic, so one thread can advance it while another
// reads ahora.
class RelojManual {
 public:
  std::chrono::steady_clock::time_point ahora() const {
    return inicio_ + std::chrono::nanoseconds(ns_.load());
  }
  void avanzar(std::chrono::nanoseconds d) { ns_ += d.count(); }
  std::chrono::steady_clock::time_point inicio() const { return inicio_; }

 private:
  std::chrono::steady_clock::time_point inicio_ = std::chrono::steady_clock::now();
  std::atomic<std::int64_t> ns_{0};
};

// Las pruebas de ocupado de cada motor son funciones que la prueba cambia a voluntad.
class AppPrueba : public App {
 public:
  explicit AppPrueba(RelojManual& reloj, std::chrono::milliseconds periodo = std::chrono::milliseconds(5))
      : App(ajustes(reloj, periodo)) {}
  // Waits while the overrides and the functions they call still exist. Once the derived part is
  // gone, virtual calls on this object no longer reach AppPrueba.
  ~AppPrueba() override { esperarTareas(); }

  std::function<bool()> redOcupada = [] { return false; };
  std::function<bool()> ingresoOcupado = [] { return false; };
  std::atomic<int> detenciones{0};

 private:
  static AjustesApp ajustes(RelojManual& reloj, std::chrono::milliseconds periodo) {
    AjustesApp a;
    a.Reloj = [&reloj] { return reloj.ahora(); };
    a.PeriodoVigilante = periodo;
    a.DemoraSalir = std::chrono::milliseconds(20);
    return a;
  }
  bool ocupadoRed() const override { return redOcupada(); }
  bool ocupadoIngreso() const override { return ingresoOcupado(); }
  void esperarIngreso() override {
    while (ingresoOcupado()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  void detenerRed() override { ++detenciones; }
};

}  // namespace trovak::prueba
