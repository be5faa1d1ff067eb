// El bucle de eventos de la ventana GTK (el contexto principal de GLib).
#pragma once

#include "bucle.h"

namespace trovak::browser22 {

class BucleGLib : public BucleVentana {
 public:
  void enHiloVentana(std::function<void()> f) override;
  unsigned cada(std::chrono::milliseconds periodo, std::function<void()> f) override;
  void cancelar(unsigned numero) override;
};

}  // namespace trovak::browser22
