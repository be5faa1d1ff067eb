// Compilación sin navegador privado: el paquete está vacío y la medición de ingreso no se ofrece.
#include "ingreso/paquete_once.h"

namespace trovak {

std::string_view paqueteNavegadorOnce() { return {}; }

}  // namespace trovak
