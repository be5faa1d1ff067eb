// Base de las pruebas de programas de Windows con ventanas: un banco de red con un Xvfb propio en
// el cliente (sin TCP), donde pulsometrix.exe y los gemelos corren bajo wine64. Se saltan sin root,
// sin la compilación de pruebas para Windows o sin las herramientas de pantalla.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "banco_red.h"

namespace trovak::pruebas {

class PantallaWindows : public ::testing::TestWithParam<Plataforma> {
 protected:
  void SetUp() override {
    if (auto motivo = BancoRed::motivoNoDisponible()) GTEST_SKIP() << *motivo;
    if (auto motivo = BancoRed::motivoSinWindows()) GTEST_SKIP() << *motivo;
    for (const char* p : {"Xvfb", "xdotool", "import"})
      if (!existePrograma(p)) GTEST_SKIP() << "falta " << p << " (scripts/instalar-dependencias --pruebas)";
    std::string error;
    banco_ = BancoRed::crear(error);
    ASSERT_TRUE(banco_) << error;
    display_ = banco_->iniciarPantalla("1024x768x24", error);
    ASSERT_FALSE(display_.empty()) << error;
  }

  // `orden` en el cliente con el DISPLAY del Xvfb del banco.
  ResultadoProceso x(std::vector<std::string> orden,
                     std::chrono::milliseconds plazo = std::chrono::seconds(15)) {
    orden.insert(orden.begin(), {"env", "DISPLAY=" + display_});
    return banco_->ejecutar(banco_->cliente(), orden, plazo);
  }

  std::unique_ptr<BancoRed> banco_;
  std::string display_;
};

}  // namespace trovak::pruebas
