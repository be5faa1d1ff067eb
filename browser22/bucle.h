// El bucle de eventos del hilo de la ventana, visto por el motor de DevTools: dónde corren los
// mensajes que llegan del navegador y el tic que sigue a su ventana. GLib en Linux, la cola de
// mensajes de la ventana Win32 en Windows.
#pragma once

#include <chrono>
#include <functional>

namespace trovak::browser22 {

class BucleVentana {
 public:
  virtual ~BucleVentana() = default;
  // Corre `f` en el hilo de la ventana en cuanto pueda. Se puede llamar desde cualquier hilo.
  virtual void enHiloVentana(std::function<void()> f) = 0;
  // Corre `f` en el hilo de la ventana cada `periodo` hasta cancelar(); da su número (nunca 0).
  virtual unsigned cada(std::chrono::milliseconds periodo, std::function<void()> f) = 0;
  virtual void cancelar(unsigned numero) = 0;
};

}  // namespace trovak::browser22
