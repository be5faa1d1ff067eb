// Lo que las sondas de red local, reloj, ruta y MTU piden al sistema: los adaptadores con
// puerta de enlace, la señal Wi-Fi, el eco ICMP, la resolución IPv4 y un socket UDP.
//
// Cada función acota sus esperas con el contexto o el plazo que recibe y nunca lanza. Lo que
// devuelven son hechos del sistema sin interpretar (bit/s, señal con su unidad, tipo y código
// ICMP); las reglas que los convierten en palabras de resultado viven en red/.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "comun/contexto.h"

namespace trovak {

// Dirección IP en bytes: 4 (IPv4) o 16 (IPv6; cuenta como IPv4 solo en forma mapeada).
using DireccionIP = std::vector<std::uint8_t>;
// Los 4 bytes de una dirección IPv4.
using DireccionIPv4 = std::array<std::uint8_t, 4>;

// Los 4 bytes de una dirección IPv4 (dada en 4 bytes o en 16 en forma IPv4 mapeada).
inline std::optional<DireccionIPv4> comoIPv4(const DireccionIP& ip) {
  if (ip.size() == 4) return DireccionIPv4{ip[0], ip[1], ip[2], ip[3]};
  if (ip.size() != 16) return std::nullopt;
  for (int i = 0; i < 10; ++i)
    if (ip[i] != 0) return std::nullopt;
  if (ip[10] != 0xFF || ip[11] != 0xFF) return std::nullopt;
  return DireccionIPv4{ip[12], ip[13], ip[14], ip[15]};
}

namespace plataforma {

// Un adaptador activo (sin el de bucle local) con una ruta IPv4 por defecto.
struct AdaptadorRed {
  std::string Tipo;                             // "cable", "wifi" u "otro"
  std::optional<std::uint64_t> BitsPorSegundo;  // velocidad de transmisión, si el sistema la da
  DireccionIP Gateway;                          // la puerta de enlace de la ruta, 4 bytes
};

// Adaptadores de las rutas por defecto, en el orden del sistema. Vacía si no hay o si el
// sistema no responde.
std::vector<AdaptadorRed> adaptadoresConGateway(const ContextoPtr& ctx);

// La señal Wi-Fi tal como la da el sistema, con su unidad.
struct LecturaSenalWiFi {
  enum class Unidad {
    dBm,         // potencia recibida de la estación asociada (Linux, nl80211)
    porcentaje,  // calidad de 0 a 100 que muestra netsh (Windows)
  };
  Unidad unidad = Unidad::dBm;
  int valor = 0;
  friend bool operator==(const LecturaSenalWiFi&, const LecturaSenalWiFi&) = default;
};

// Señal de la única interfaz inalámbrica asociada; nada si no hay ninguna, hay varias o no
// se pudo leer. Dura a lo sumo 1,5 s (o lo que quede del contexto).
std::optional<LecturaSenalWiFi> senalWiFi(const ContextoPtr& ctx);

// Lo que pasó con un eco ICMP, sin interpretar.
struct RespuestaEco {
  enum class Clase {
    respuesta,        // respuesta de eco del destino
    respuestaDeOtro,  // respuesta de eco desde otra dirección
    errorICMP,        // mensaje de error ICMP (tipo 3, 11 o 12) que cita nuestro eco
    demasiadoGrande,  // el sistema no lo envía: con no fragmentar no cabe en la MTU
    inalcanzable,     // el sistema no tiene camino hacia la red o el host
    fallo,            // otro fallo del sistema al preparar, enviar o esperar
    sinRespuesta,     // nada nuestro antes del plazo
    noDisponible,     // el sistema no deja enviar ecos a este proceso
    sinEspera,        // la espera era cero: no se envió nada
  };
  Clase clase = Clase::fallo;
  int Tipo = 0;                              // del mensaje de error ICMP
  int Codigo = 0;                            // del mensaje de error ICMP
  std::chrono::nanoseconds Transcurrido{0};  // del envío a la respuesta o al error ICMP
};

// Envía un eco a `destino` con ese TTL, `carga` bytes en ceros y la marca de no fragmentar,
// y espera su respuesta hasta `espera` (una vez enviado no se interrumpe).
RespuestaEco enviarEco(const DireccionIPv4& destino, int ttl, int carga, bool noFragmentar,
                       std::chrono::milliseconds espera);

// Direcciones IPv4 del nombre según el resolutor del sistema, en su orden; nada si la
// consulta falló o el contexto terminó antes de la respuesta.
std::optional<std::vector<DireccionIP>> resolverIPv4(const ContextoPtr& ctx, std::string_view host);

// Socket UDP conectado a una dirección y puerto. Envío y recepción terminan con el plazo
// del contexto de apertura o en cuanto se cancela; el socket se cierra al destruirlo.
class SocketUDP {
 public:
  virtual ~SocketUDP() = default;
  // Envía un datagrama entero. false si falló o el contexto terminó.
  virtual bool enviar(std::span<const std::uint8_t> datos) = 0;
  // Lee un datagrama de hasta `maximo` bytes; nada si falló o el contexto terminó.
  virtual std::optional<std::vector<std::uint8_t>> recibir(std::size_t maximo) = 0;
};

// Abre el socket hacia ip:puerto (IPv4). nullptr si no se pudo.
std::unique_ptr<SocketUDP> abrirUDP(const ContextoPtr& ctx, const DireccionIP& ip, std::uint16_t puerto);

}  // namespace plataforma
}  // namespace trovak
