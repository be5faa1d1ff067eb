// Punto de entrada del programa: opciones, instancia única, servicio local y cierre.
#pragma once

#include <string_view>

namespace trovak {

// Ejecuta el programa completo y devuelve su código de salida (0, 1 o 2). `paqueteNavegador`
// es el paquete zip del navegador privado incrustado en el ejecutable (vacío si no lleva).
int ejecutarPrograma(int argc, char** argv, std::string_view paqueteNavegador);

}  // namespace trovak
