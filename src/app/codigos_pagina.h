// Códigos de un solo uso con los que una ventana recién abierta obtiene el token de acceso:
// la dirección que se pasa al navegador lleva el código y no el token, así lo que otro usuario
// lea en la línea de órdenes del navegador no sirve una vez que la página lo canjeó.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

#include "comun/anotaciones_hilos.h"

namespace trovak {

class CodigosPagina {
 public:
  using Reloj = std::function<std::chrono::steady_clock::time_point()>;

  // `vida`: plazo para canjear un código desde que se emite.
  explicit CodigosPagina(
      std::chrono::milliseconds vida, Reloj reloj = [] { return std::chrono::steady_clock::now(); });

  // Un código nuevo de 32 hexadecimales, pendiente de canje.
  std::string emitir();

  // El código está pendiente y dentro de su plazo (no lo gasta).
  bool canjeable(std::string_view codigo) const;

  // Gasta el código: true solo la primera vez y dentro de su plazo.
  bool canjear(std::string_view codigo);

  // La página puede servirse con este código: pendiente en plazo o ya canjeado (una
  // recarga de la ventana repite su dirección; el token lo guarda la propia página).
  bool abrePagina(std::string_view codigo) const;

 private:
  struct Emitido {
    std::string codigo;
    std::chrono::steady_clock::time_point vence;
    bool canjeado = false;
  };
  // El emitido con ese código, o nullptr.
  Emitido* buscar(std::string_view codigo) REQUIERE(mu_);
  const Emitido* buscar(std::string_view codigo) const REQUIERE(mu_);

  std::chrono::milliseconds vida_;
  Reloj reloj_;
  mutable Mutex mu_;
  std::deque<Emitido> emitidos_ GUARDADO_POR(mu_);  // los más viejos se olvidan pasado un máximo
};

}  // namespace trovak
