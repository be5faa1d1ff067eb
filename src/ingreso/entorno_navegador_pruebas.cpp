// Solo en la compilación de pruebas: los ajustes de las pruebas que el navegador privado lee
// de su entorno atraviesan el entorno cerrado con que se le arranca.
#include <string_view>

#include "ingreso/navegador_once.h"
#include "plataforma/navegador_privado.h"

namespace trovak {

namespace {

// El motor web (chromium en Linux, el sustituto de msedge.exe en Windows), el registro de ese
// sustituto y el transporte por FIFO bajo Wine, donde además la pantalla X de la prueba
// (DISPLAY) no llegaría de otro modo a chromium.
constexpr std::string_view kAjustesDelNavegador[] = {
    "TROVAK_MOTOR_NAVEGADOR_PRUEBA", "TROVAK_CHROMIUM_PRUEBA",  "TROVAK_EDGE_PRUEBA",
    "TROVAK_REGISTRO_SUSTITUTO",     "TROVAK_TUBO_FIFO_PRUEBA", "DISPLAY"};

}  // namespace

std::vector<std::string> entornoDePruebasNavegador() {
  std::vector<std::string> v;
  for (const std::string_view nombre : kAjustesDelNavegador) {
    const auto valor = plataforma::variableEntorno(nombre);
    if (valor && !valor->empty() && valor->find('\0') == std::string::npos)
      v.push_back(std::string(nombre) + "=" + *valor);
  }
  return v;
}

}  // namespace trovak
