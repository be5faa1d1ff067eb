// Base de las pruebas de programas de Windows con ventanas: un banco de red con un Xvfb propio en
// el cliente (sin TCP), donde pulsometrix.exe y los gemelos corren bajo wine64. Se saltan sin root,
// sin la compilación de pruebas para Windows o sin las herramientas de pantalla.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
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

  // La primera ventana cuyo título cumple `titulo`, esperándola hasta `plazo`; vacío si no apareció.
  std::string ventana(const std::string& titulo, std::chrono::milliseconds plazo = std::chrono::seconds(60)) {
    std::istringstream s(x({"xdotool", "search", "--sync", "--name", titulo}, plazo).salida);
    std::string id;
    s >> id;
    return id;
  }
  // Ancho y alto de una ventana.
  std::pair<int, int> tamano(const std::string& id) {
    int ancho = 0, alto = 0;
    std::istringstream s(x({"xdotool", "getwindowgeometry", "--shell", id}).salida);
    for (std::string l; std::getline(s, l);) {
      if (l.rfind("WIDTH=", 0) == 0) ancho = std::stoi(l.substr(6));
      if (l.rfind("HEIGHT=", 0) == 0) alto = std::stoi(l.substr(7));
    }
    return {ancho, alto};
  }
  // Un clic con el botón izquierdo en (`px`, `py`) de la ventana, como lo da una persona.
  int clic(const std::string& id, int px, int py) {
    return x({"xdotool", "mousemove", "--window", id, std::to_string(px), std::to_string(py), "click", "1"})
        .codigo;
  }

  std::unique_ptr<BancoRed> banco_;
  std::string display_;
};

}  // namespace trovak::pruebas
