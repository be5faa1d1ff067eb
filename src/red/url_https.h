// Partes de una dirección http:// o https:// que necesita una petición GET: host, puerto y
// destino ("/ruta?consulta"). Solo la forma que usan los destinos de la sonda: sin usuario, sin
// fragmento y con el host como nombre o IPv4.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace trovak {

struct URLHTTPS {
  bool https = false;
  std::string host;  // en minúsculas
  std::uint16_t puerto = 0;
  std::string destino;  // empieza por "/"
};

// nullopt si la dirección no tiene esa forma.
std::optional<URLHTTPS> analizarURLHTTPS(std::string_view url);

// "host:puerto": la clave de los turnos por host de los clientes HTTP.
inline std::string hostPuerto(const URLHTTPS& u) { return u.host + ":" + std::to_string(u.puerto); }

}  // namespace trovak
