// El reloj de la ventana del navegador privado: el monótono del sistema en ms y el de pared UTC.
#pragma once

#include <chrono>
#include <cstdint>

#include "piloto.h"

namespace trovak::browser22 {

class RelojSistema : public Reloj {
 public:
  std::int64_t ms() override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  Tiempo utc() override { return ahoraUTC(); }
};

}  // namespace trovak::browser22
