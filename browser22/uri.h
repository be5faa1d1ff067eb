// Partes de una dirección absoluta según la gramática genérica de URI (RFC 3986), sin
// decodificar: esquema, usuario, host, puerto, ruta (sin segmentos "." ni ".."), consulta y
// fragmento, normalizados como los lee un navegador ("%41" es "A", un espacio es "%20").
// Función pura, igual en Linux y en Windows.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace trovak::browser22 {

struct PartesURI {
  std::string esquema;
  std::optional<std::string> usuario;  // antes de "@", si hay autoridad con usuario
  std::string host;                    // sin corchetes ni pasar a minúsculas
  int puerto = -1;                     // -1 si no se escribió
  std::string ruta;                    // con los segmentos "." y ".." ya resueltos
  std::optional<std::string> consulta;
  std::optional<std::string> fragmento;
};

// nullopt si no es una dirección absoluta: sin esquema válido, con un "%" sin dos cifras
// hexadecimales, un corchete fuera de un literal IP o un puerto que no es un número hasta 65535.
std::optional<PartesURI> partirURI(std::string_view texto);

// Quita los segmentos "." y ".." de una ruta (RFC 3986, 5.2.4).
std::string sinSegmentosPunto(std::string_view ruta);

}  // namespace trovak::browser22
