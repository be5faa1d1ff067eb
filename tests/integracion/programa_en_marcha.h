// Un programa en marcha compartido por una serie de pruebas de integración, con su carpeta
// personal temporal; al final se le pide salir. También lee las fixturas de las pruebas.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "../apoyo/archivos.h"
#include "../app/cliente_prueba.h"
#include "programa_prueba.h"

namespace trovak::prueba {

// Respuesta de una petición al programa: estado, tipo de contenido, texto y cuerpo leído como
// JSON (descartado si no lo es).
struct ResultadoPost {
  int estado = 0;
  std::string tipo;
  std::string texto;
  nlohmann::json cuerpo;
  std::vector<std::pair<std::string, std::string>> cabeceras;
};

struct ProgramaEnMarcha {
  std::filesystem::path home;
  std::unique_ptr<ProgramaPrueba> proceso;
  Direccion direccion;

  // `prefijo` nombra la carpeta temporal (p. ej. "/tmp/trovak_vistas_"); `entorno(home)` da
  // variables que se añaden al entorno del programa.
  explicit ProgramaEnMarcha(
      const std::string& prefijo,
      const std::function<std::vector<std::string>(const std::filesystem::path&)>& entorno = nullptr) {
    std::string plantilla = prefijo + "XXXXXX";
    if (!mkdtemp(plantilla.data())) return;
    home = plantilla;
    proceso =
        std::make_unique<ProgramaPrueba>(home, std::vector<std::string>{"--sin-ventana", "--puerto", "0"},
                                         "stderr", entorno ? entorno(home) : std::vector<std::string>{});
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

  // POST con el token; sin `tipo` no se envía Content-Type.
  ResultadoPost post(const std::string& ruta, const std::string& cuerpo,
                     const std::string& tipo = "application/json") const {
    std::vector<std::pair<std::string, std::string>> cabeceras = {{"X-Token", direccion.token}};
    if (!tipo.empty()) cabeceras.emplace_back("Content-Type", tipo);
    auto r = pedir(direccion.puerto, "POST", ruta, cabeceras, cuerpo);
    EXPECT_TRUE(r.has_value()) << ruta;
    if (!r) return {};
    return {r->estado, r->cabecera("Content-Type"), r->cuerpo,
            nlohmann::json::parse(r->cuerpo, nullptr, false), r->cabeceras};
  }

  // GET con el token, con el cuerpo leído como JSON.
  nlohmann::json get(const std::string& ruta) const {
    auto r = pedir(direccion.puerto, "GET", ruta, {{"X-Token", direccion.token}});
    EXPECT_TRUE(r.has_value()) << ruta;
    return r ? nlohmann::json::parse(r->cuerpo, nullptr, false) : nlohmann::json();
  }
};

}  // namespace trovak::prueba
