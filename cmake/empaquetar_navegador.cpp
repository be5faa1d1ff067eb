// Herramienta de compilación: arma el paquete zip del navegador privado con su ejecutable.
// Uso: empaquetar_navegador EJECUTABLE SALIDA.zip [NOMBRE_EN_EL_PAQUETE]
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "ingreso/empaquetar_once.h"

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::cerr << "uso: empaquetar_navegador EJECUTABLE SALIDA.zip [NOMBRE]\n";
    return 2;
  }
  std::ifstream entrada(argv[1], std::ios::binary);
  std::ostringstream datos;
  datos << entrada.rdbuf();
  if (!entrada) {
    std::cerr << "empaquetar_navegador: no se pudo leer " << argv[1] << "\n";
    return 1;
  }
  const auto paquete =
      trovak::empaquetarNavegadorIngreso(argc == 4 ? argv[3] : "QuelmarBrowser22", datos.str());
  if (!paquete) {
    std::cerr << "empaquetar_navegador: libzip no pudo armar el paquete\n";
    return 1;
  }
  // Se escribe aparte y se renombra: una compilación interrumpida no deja un paquete a medias.
  const std::string temporal = std::string(argv[2]) + ".tmp";
  std::ofstream salida(temporal, std::ios::binary | std::ios::trunc);
  salida.write(paquete->data(), static_cast<std::streamsize>(paquete->size()));
  salida.close();
  if (!salida || std::rename(temporal.c_str(), argv[2]) != 0) {
    std::cerr << "empaquetar_navegador: no se pudo escribir " << argv[2] << "\n";
    return 1;
  }
  return 0;
}
