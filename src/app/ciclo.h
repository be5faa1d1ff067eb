// El ciclo de vida del programa: si se está cerrando y las decisiones que dependen de ello
// (iniciar una corrida de red, iniciar o exportar una medición de ingreso, la salida pedida por
// la página y el cierre por inactividad), todas bajo un mismo cerrojo para que ninguna medición
// empiece a la vez que el programa decide cerrarse.
//
// Orden de cerrojos del programa: primero el de CicloVida; después, como mucho uno más: el de
// App (la última visita) o el de un motor (motorV2, motorOnce). Nunca dos de motor a la vez, y
// bajo el de un motor no se sondea, diagnostica ni escribe JSON (se copia, se suelta, se calcula).
#pragma once

#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

#include "comun/anotaciones_hilos.h"

namespace trovak {

class CicloVida {
 public:
  // Pruebas de ocupado de los motores; se llaman con el cerrojo del ciclo tomado.
  struct Motores {
    std::function<bool()> OcupadoRed;
    std::function<bool()> OcupadoIngreso;
  };

  explicit CicloVida(Motores motores) : motores_(std::move(motores)) {}
  CicloVida(const CicloVida&) = delete;
  CicloVida& operator=(const CicloVida&) = delete;

  bool estaCerrando() const EXCLUYE(mu_) {
    Cerrojo l(mu_);
    return cerrando_;
  }

  // Marca el cierre; nunca vuelve atrás.
  void marcarCierre() EXCLUYE(mu_) {
    Cerrojo l(mu_);
    cerrando_ = true;
  }

  // Inicio de una corrida de red: si el programa no se cierra ni hay medición de ingreso,
  // `iniciar` corre con el cerrojo tomado y se devuelve lo que devuelve; si no, nada.
  template <class F>
  std::optional<std::invoke_result_t<F&>> iniciarRed(F&& iniciar) EXCLUYE(mu_) {
    Cerrojo l(mu_);
    if (cerrando_ || motores_.OcupadoIngreso()) return std::nullopt;
    return iniciar();
  }

  // Inicio de una medición de ingreso: como iniciarRed, si además no hay corrida de red ni otra
  // medición de ingreso.
  template <class F>
  std::optional<std::invoke_result_t<F&>> iniciarIngreso(F&& iniciar) EXCLUYE(mu_) {
    Cerrojo l(mu_);
    if (cerrando_ || motores_.OcupadoRed() || motores_.OcupadoIngreso()) return std::nullopt;
    return iniciar();
  }

  // Exportación de una medición de ingreso: `exportar` corre con el cerrojo tomado, de modo que
  // no se cruza con el inicio de otra medición.
  template <class F>
  std::invoke_result_t<F&> exportarIngreso(F&& exportar) EXCLUYE(mu_) {
    Cerrojo l(mu_);
    return exportar();
  }

  // Salida pedida por la página: false, sin cambiar nada, si hay medición de ingreso (nunca se
  // corta); si no, marca el cierre y devuelve true.
  bool pedirSalida() EXCLUYE(mu_);

  // Decisión del vigilante: true, con el cierre marcado, si `inactivo()` y no hay medición. La
  // comprobación se repite bajo el cerrojo: una medición o una visita que llegan entre tanto
  // mantienen vivo el programa. `inactivo` puede tomar el cerrojo de App.
  bool decidirCierrePorInactividad(const std::function<bool()>& inactivo) EXCLUYE(mu_);

 private:
  bool libre(const std::function<bool()>& inactivo) const {
    return inactivo() && !motores_.OcupadoIngreso() && !motores_.OcupadoRed();
  }

  const Motores motores_;
  mutable Mutex mu_;
  bool cerrando_ GUARDADO_POR(mu_) = false;  // el programa se cierra; nunca vuelve a false
};

}  // namespace trovak
