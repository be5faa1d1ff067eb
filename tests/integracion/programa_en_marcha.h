// Un programa en marcha compartido por una serie de pruebas de integración, con su carpeta
// personal temporal; al final se le pide salir. También lee las fixturas de las pruebas.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "../app/cliente_prueba.h"
#include "programa_prueba.h"

namespace trovak::prueba {

inline std::string leerFixtura(const std::string& relativa) {
  std::ifstream f(std::string(TROVAK_DIR_FIXTURAS) + "/" + relativa, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

struct ProgramaEnMarcha {
  std::filesystem::path home;
  std::unique_ptr<ProgramaPrueba> proceso;
  Direccion direccion;

  // `prefijo` nombra la carpeta temporal (p. ej. "/tmp/trovak_vistas_").
  explicit ProgramaEnMarcha(const std::string& prefijo) {
    std::string plantilla = prefijo + "XXXXXX";
    if (!mkdtemp(plantilla.data())) return;
    home = plantilla;
    proceso =
        std::make_unique<ProgramaPrueba>(home, std::vector<std::string>{"--sin-ventana", "--puerto", "0"});
    if (auto d = leerDireccion(proceso->linea(std::chrono::seconds(20)))) direccion = *d;
  }
  ~ProgramaEnMarcha() {
    if (direccion.puerto > 0) pedir(direccion.puerto, "POST", "/api/salir", {{"X-Token", direccion.token}});
    if (proceso) proceso->esperarSalida(std::chrono::seconds(10));
    proceso.reset();
    std::error_code ec;
    if (!home.empty()) std::filesystem::remove_all(home, ec);
  }
  bool listo() const { return direccion.puerto > 0; }
};

}  // namespace trovak::prueba
