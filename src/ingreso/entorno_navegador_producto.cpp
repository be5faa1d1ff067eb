#include "ingreso/navegador_once.h"

namespace trovak {

// La compilación de producto arranca el navegador solo con su entorno cerrado.
std::vector<std::string> entornoDePruebasNavegador() { return {}; }

}  // namespace trovak
