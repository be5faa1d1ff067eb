// Lectura de archivos y fixturas para pruebas, bancos y objetivos de fuzz: un solo lugar.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace trovak::prueba {

// Contenido entero de un archivo en bytes; vacío si no existe o no se puede leer.
inline std::string leerArchivo(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

// Una fixtura de tests/fixturas por su camino relativo ("red/reporte.json").
inline std::string leerFixtura(const std::string& relativa) {
  return leerArchivo(std::filesystem::path(TROVAK_DIR_FIXTURAS) / relativa);
}

}  // namespace trovak::prueba
