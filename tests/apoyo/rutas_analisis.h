// Una petición POST a una ruta de análisis, atendida por su fila de la tabla de rutas: con el
// lector y el límite de cuerpo de esa fila, como la atiende el programa.
#pragma once

#include <string>
#include <string_view>

#include "app/enrutador.h"
#include "app/rutas.h"

namespace trovak::prueba {

inline Respuesta atenderAnalisis(std::string_view camino, Peticion p) {
  static const Enrutador rutas(rutasAnalisis());
  p.Metodo = "POST";
  p.Ruta = std::string(camino);
  return rutas.atender(p);
}

}  // namespace trovak::prueba
