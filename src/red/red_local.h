// Comprobación de la red local de cada ciclo: qué adaptador lleva la ruta por defecto, su
// velocidad, la señal Wi-Fi y dos series de ecos ICMP (puerta de enlace e IPv4 pública del
// host del ERP). También la resolución de la IPv4 pública que comparten reloj, ruta y MTU.
//
// Las series reciben la sonda de eco como función: el programa pasa la sonda del sistema y
// las pruebas un sustituto con la misma firma.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "comun/contexto.h"
#include "plataforma/red.h"
#include "plataforma/senal_wifi.h"
#include "red/icmp.h"
#include "red/reporte.h"

namespace trovak {

// Una puerta de enlace de un adaptador que podría llevar la ruta por defecto.
struct CandidatoRed {
  std::string tipo;                           // "cable", "wifi" u "otro"
  std::optional<std::int64_t> velocidadMbps;  // velocidad de transmisión, 1..9.999.999 Mbit/s
  DireccionIP gateway;                        // la puerta de enlace, 4 bytes
  friend bool operator==(const CandidatoRed&, const CandidatoRed&) = default;
};

// Los adaptadores del sistema cuya puerta de enlace es IPv4 unicast global, con la
// velocidad en Mbit/s cuando cae en el rango válido.
std::vector<CandidatoRed> candidatosRedV2(const ContextoPtr& ctx);

// Calidad de la señal Wi-Fi en por ciento (0..100) de la única interfaz inalámbrica
// asociada; nada si no hay ninguna, hay varias o no se pudo leer. Dura a lo sumo 1,5 s.
std::optional<std::int64_t> senalWiFiV2(const ContextoPtr& ctx);

// Lo que se elige de la lista de candidatos.
struct SeleccionRed {
  std::string Tipo;                           // "cable", "wifi", "otro", "ambigua" o "desconocido"
  std::optional<std::int64_t> VelocidadMbps;  // solo con un único candidato
  std::optional<DireccionIP> Gateway;         // solo con un único candidato
  friend bool operator==(const SeleccionRed&, const SeleccionRed&) = default;
};

// Un solo candidato con puerta de enlace IPv4 unicast global: ese; más de uno: "ambigua";
// ninguno: "desconocido".
SeleccionRed seleccionarRedV2(const std::vector<CandidatoRed>& candidatos);

// Velocidad de transmisión en bit/s a Mbit/s (división entera); solo 1..9.999.999, pues
// una velocidad que el adaptador no conoce llega como 0 o como un valor enorme.
std::optional<std::int64_t> velocidadMbpsDesdeBits(std::uint64_t bitsPorSegundo);

// Señal en dBm a por ciento, lineal de −100 dBm (0) a −40 dBm (100), redondeada y acotada.
std::int64_t porcentajeSenalDBm(int dbm);

// Por ciento de una lectura del sistema: los dBm se convierten; un por ciento fuera de 0..100
// no vale.
std::optional<std::int64_t> porcentajeSenalWiFi(const plataforma::LecturaSenalWiFi& lectura);

// Serie de hasta cuatro ecos a la dirección ("sin_gateway" sin dirección).
GatewayV2 medirGatewayConV2(const ContextoPtr& ctx, const std::optional<DireccionIP>& ip,
                            const FuncionSondaICMP& sonda);

// La misma serie hacia el host del ERP; "sin_destino" si la dirección no es IPv4 pública.
GatewayV2 medirEcoERPConV2(const ContextoPtr& ctx, const std::optional<DireccionIP>& ip,
                           const FuncionSondaICMP& sonda);

// Resolutor de nombres: direcciones IPv4 en el orden del sistema, nada si falló.
using FuncionResolver =
    std::function<std::optional<std::vector<DireccionIP>>(const ContextoPtr& ctx, std::string_view host)>;

// Primera IPv4 pública del nombre (4 bytes), con 2 s como mucho; nada si no hay.
std::optional<DireccionIP> resolverIPv4PublicaV2(const ContextoPtr& ctx, std::string_view host);
std::optional<DireccionIP> resolverIPv4PublicaV2(const ContextoPtr& ctx, std::string_view host,
                                                 const FuncionResolver& resolver);

// Servicios del sistema que usa la comprobación de red; los reales salen de
// `serviciosRedSistema`.
struct ServiciosRed {
  std::function<std::vector<CandidatoRed>(const ContextoPtr&)> Candidatos;
  std::function<std::optional<std::int64_t>(const ContextoPtr&)> SenalWiFi;
  FuncionSondaICMP Sonda;
  FuncionResolver Resolver;
  std::string HostERP;
};
ServiciosRed serviciosRedSistema();

// Comprobación de red de un ciclo, con 6 s como mucho.
RedV2 medirRedV2(const ContextoPtr& ciclo);
RedV2 medirRedCon(const ContextoPtr& ciclo, const ServiciosRed& servicios);

}  // namespace trovak
