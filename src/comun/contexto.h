// Contexto de cancelación: se cancela a mano o vence en un plazo; los hijos terminan
// con su padre y su plazo es el menor entre el propio y el del padre.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace trovak {

class Contexto {
 public:
  using Reloj = std::chrono::steady_clock;
  enum class Causa { ninguna, cancelado, plazoVencido };

  // Contexto raíz: nunca termina solo.
  static std::shared_ptr<Contexto> raiz();

  // Hijo cancelable; con plazo, el menor entre `plazo` y el del padre.
  std::shared_ptr<Contexto> hijo();
  std::shared_ptr<Contexto> hijoConPlazo(Reloj::time_point plazo);
  std::shared_ptr<Contexto> hijoConTiempo(Reloj::duration d) { return hijoConPlazo(Reloj::now() + d); }

  // Cancela este contexto y todos sus hijos. Repetir no cambia nada.
  void cancelar();

  // Por qué terminó (o `ninguna` si sigue vivo). Un plazo vencido cuenta aunque nadie lo mirara.
  Causa causa() const;
  bool terminado() const { return causa() != Causa::ninguna; }
  std::optional<Reloj::time_point> plazo() const { return plazo_; }
  // Tiempo que queda hasta el plazo (nullopt sin plazo; cero si ya venció).
  std::optional<Reloj::duration> restante() const;

  // Espera `d` o hasta que el contexto termine. Devuelve true si terminó el contexto.
  bool esperar(Reloj::duration d) const;
  bool esperarHasta(Reloj::time_point t) const;

  // Llama `f` una vez cuando el contexto se cancele (de inmediato si ya lo está).
  // No se llama por el vencimiento del plazo: quien espera debe acotar su espera con `restante()`.
  // Devuelve un número para quitar el aviso con `quitarAviso`.
  int alCancelar(std::function<void()> f);
  void quitarAviso(int id);

  ~Contexto();
  Contexto(const Contexto&) = delete;
  Contexto& operator=(const Contexto&) = delete;

 private:
  struct Estado;
  explicit Contexto(std::optional<Reloj::time_point> plazo);

  std::optional<Reloj::time_point> plazo_;
  std::unique_ptr<Estado> estado_;
};

using ContextoPtr = std::shared_ptr<Contexto>;

}  // namespace trovak
