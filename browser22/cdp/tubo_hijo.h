// Transporte sobre el tubo privado de un programa hijo de la capa de plataforma (sus
// descriptores 3 y 4 del C de Windows, heredados por lpReserved2): el de Microsoft Edge.
#pragma once

#include <memory>

#include "plataforma/hijo_con_tubo.h"
#include "transporte.h"

namespace trovak::browser22::cdp {

class TuboHijo : public Transporte {
 public:
  // Comparte el hijo con quien lo arrancó, que lo termina.
  explicit TuboHijo(std::shared_ptr<plataforma::HijoConTubo> hijo) : hijo_(std::move(hijo)) {}

  bool enviar(std::string_view mensaje) override;
  Recepcion recibir(std::chrono::milliseconds plazo) override;

 private:
  std::shared_ptr<plataforma::HijoConTubo> hijo_;
  DivisorMensajes divisor_;
  bool fin_ = false;
};

}  // namespace trovak::browser22::cdp
