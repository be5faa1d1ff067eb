// Piezas de los mensajes del servidor HTTP: la fecha de las respuestas, las respuestas fijas
// que se escriben sin pasar por Beast y lo que se decide mirando solo una petición o una
// respuesta.
#pragma once

#include <boost/system/error_code.hpp>
#include <string>
#include <string_view>

#include "app/http_mensajes.h"

namespace trovak {

class LectorPeticion;

inline constexpr std::string_view kContinuar = "HTTP/1.1 100 Continue\r\n\r\n";
// Negativa a una conexión que no cabe: se escribe tal cual al aceptarla.
inline constexpr std::string_view kOcupado =
    "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain; charset=utf-8\r\n"
    "Content-Length: 25\r\nConnection: close\r\n\r\n503 Service Unavailable\r\n";

// Fecha HTTP (IMF-fixdate) del instante actual.
std::string fechaHTTP();

// Igual sin distinguir mayúsculas ASCII, como HTTP compara los nombres de campo y los tokens.
bool igualSinMayusculasASCII(std::string_view a, std::string_view b);

// El analizador de Beast rechazó la petición por su forma (no por un cierre a medias).
bool esErrorDeFormato(const boost::system::error_code& ec);

// Codificación de transferencia admitida: ninguna, o exactamente "chunked" en HTTP/1.1.
enum class Transferencia { ninguna, trozos, noAdmitida };
Transferencia transferencia(const LectorPeticion& l);

// El manejador pide cerrar la conexión tras su respuesta.
bool pideCierre(const Respuesta& r);

}  // namespace trovak
