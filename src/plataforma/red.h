// Lo que las sondas de red local, reloj, ruta y MTU piden al sistema: los adaptadores con
// puerta de enlace, la señal Wi-Fi, el eco ICMP, la resolución IPv4 y un socket UDP.
//
// Cada función acota sus esperas con el contexto que recibe y nunca lanza: los fallos
// vuelven como valores vacíos o como la palabra de resultado ICMP.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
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

// Una puerta de enlace de un adaptador que podría llevar la ruta por defecto.
struct CandidatoRedV2 {
  std::string tipo;                           // "cable", "wifi" u "otro"
  std::optional<std::int64_t> velocidadMbps;  // velocidad de transmisión, 1..9.999.999 Mbit/s
  DireccionIP gateway;                        // la puerta de enlace, 4 bytes
  friend bool operator==(const CandidatoRedV2&, const CandidatoRedV2&) = default;
};

// Resultado de un eco ICMP: la palabra de resultado y la ida y vuelta en ms enteros.
struct ResultadoICMPV2 {
  std::string Estado;
  std::optional<double> RTTMs;
  friend bool operator==(const ResultadoICMPV2&, const ResultadoICMPV2&) = default;
};

// Firma de la sonda de eco: contexto, dirección, TTL (0 = el de siempre), bytes de carga
// del eco y marca de no fragmentar. Las series la reciben como argumento.
using FuncionSondaICMPV2 = std::function<ResultadoICMPV2(const ContextoPtr& ctx, const DireccionIP& ip,
                                                         int ttl, int carga, bool noFragmentar)>;

namespace plataforma {

// Puertas de enlace IPv4 de las rutas por defecto de los adaptadores activos (sin el de
// bucle local), en el orden del sistema. Vacía si no hay o si el sistema no responde.
std::vector<CandidatoRedV2> candidatosRedV2(const ContextoPtr& ctx);

// Calidad de la señal Wi-Fi en por ciento (0..100) de la única interfaz inalámbrica
// asociada; nada si no hay ninguna, hay varias o no se pudo leer. Dura a lo sumo 1,5 s.
std::optional<std::int64_t> senalWiFiV2(const ContextoPtr& ctx);

// Un eco ICMP con las reglas de espera y resultado de la sonda (700 ms o lo que quede del
// contexto, redondeado a ms enteros hacia arriba; no se interrumpe una vez enviado).
ResultadoICMPV2 sondaICMPV2(const ContextoPtr& ctx, const DireccionIP& ip, int ttl, int carga,
                            bool noFragmentar);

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
