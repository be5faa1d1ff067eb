// Petición y respuesta HTTP tal como las ven los manejadores de la API, sin depender
// del servidor que las transporta.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace trovak {

struct Peticion {
  std::string Metodo;                                          // "GET", "POST", …
  std::string Ruta;                                            // camino sin la consulta
  std::string Consulta;                                        // lo que sigue a "?", sin decodificar
  std::vector<std::pair<std::string, std::string>> Cabeceras;  // en el orden recibido
  std::string Cuerpo;                                          // a lo sumo el límite de la ruta
  bool CuerpoExcedido = false;                                 // el cuerpo pasaba del límite de la ruta

  // Valor de la primera cabecera con ese nombre (sin distinguir mayúsculas); vacío si no está.
  std::string_view cabecera(std::string_view nombre) const;
  bool tieneCabecera(std::string_view nombre) const;
};

struct Respuesta {
  int Estado = 200;
  std::vector<std::pair<std::string, std::string>> Cabeceras;  // en el orden de escritura
  std::string Cuerpo;

  // Fija una cabecera, reemplazando un valor anterior con el mismo nombre.
  void fijarCabecera(std::string_view nombre, std::string_view valor);
  std::string_view cabecera(std::string_view nombre) const;
};

inline constexpr std::string_view kTipoJSON = "application/json; charset=utf-8";

// Respuesta 200 con `json` (un valor JSON ya escrito con EscritorJSON) y un fin de línea.
Respuesta responderJSON(std::string json);
// Respuesta con `estado` y {"error": mensaje}, escapado igual que el resto de respuestas JSON.
Respuesta errorJSON(int estado, std::string_view mensaje);
// 200 con {"ok":true}: la orden se aceptó.
Respuesta confirmacionJSON();

}  // namespace trovak
