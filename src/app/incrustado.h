// Textos incrustados en el programa al compilar.
#pragma once

#include <string_view>

namespace trovak {

// La página servida: la que se une a partir de web/ al compilar, sin cambios.
std::string_view paginaIndex();
// Textos de licencia de los componentes de terceros que lleva el programa.
std::string_view licenciaTerceros();
// Aviso que nombra esos componentes y sus versiones.
std::string_view avisoTerceros();

}  // namespace trovak
