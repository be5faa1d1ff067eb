// Punto de entrada del programa: opciones, instancia única, servicio local y cierre.
#pragma once

namespace trovak {

// Ejecuta el programa completo y devuelve su código de salida (0, 1 o 2).
int ejecutarPrograma(int argc, char** argv);

}  // namespace trovak
