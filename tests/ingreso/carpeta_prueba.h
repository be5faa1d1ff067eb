// Carpeta temporal propia de un caso de prueba, que se borra al salir.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "plataforma/carpetas.h"

namespace trovak::prueba {

struct Carpeta {
  std::filesystem::path ruta;
  Carpeta()
      : ruta(plataforma::crearCarpetaUnica(std::filesystem::temp_directory_path(), "trovak_paquete_")
                 .value()) {}
  ~Carpeta() { plataforma::borrarArbol(ruta); }
  Carpeta(const Carpeta&) = delete;
  Carpeta& operator=(const Carpeta&) = delete;
  // Nombres de lo que hay dentro, en orden.
  std::vector<std::string> contenido() const {
    std::vector<std::string> v;
    for (const auto& e : std::filesystem::directory_iterator(ruta)) v.push_back(e.path().filename().string());
    std::sort(v.begin(), v.end());
    return v;
  }
};

}  // namespace trovak::prueba
