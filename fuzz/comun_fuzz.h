// Piezas comunes de los objetivos de libFuzzer: la entrada como texto, una petición POST con
// cuerpo JSON y la lectura de una fixtura de las pruebas.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "../tests/apoyo/archivos.h"
#include "../tests/apoyo/rutas_analisis.h"
#include "app/http_mensajes.h"

namespace trovak::fuzz {

inline std::string_view comoTexto(const std::uint8_t* datos, std::size_t n) {
  return {reinterpret_cast<const char*>(datos), n};
}

// POST a `ruta` con Content-Type JSON y `cuerpo`, como la ve un manejador.
inline Peticion peticionJSON(std::string_view ruta, std::string_view cuerpo) {
  Peticion p;
  p.Metodo = "POST";
  p.Ruta = std::string(ruta);
  p.Cabeceras = {{"Content-Type", "application/json"}};
  p.Cuerpo = std::string(cuerpo);
  return p;
}

// Una petición de peticionJSON atendida por la fila de su ruta de análisis (lector y límite).
inline Respuesta atenderAnalisis(const Peticion& p) { return prueba::atenderAnalisis(p.Ruta, p); }

// Un manejador solo contesta 200, 400 o 415, siempre con un cuerpo JSON.
inline void comprobarRespuesta(const Respuesta& r) {
  if (r.Estado != 200 && r.Estado != 400 && r.Estado != 415) std::abort();
  if (r.Cuerpo.empty() || (r.Cuerpo.front() != '{' && r.Cuerpo.front() != '[')) std::abort();
}

inline std::string leerFixtura(const std::string& relativa) {
  std::string datos = prueba::leerFixtura(relativa);
  if (datos.empty()) std::abort();  // sin la fixtura el objetivo no mide nada
  return datos;
}

}  // namespace trovak::fuzz
