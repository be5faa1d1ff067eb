// Candidatos de red en Windows: los adaptadores activos de la Ayuda IP (GetAdaptersAddresses)
// con sus puertas de enlace IPv4 por defecto, su clase y su velocidad de transmisión.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
// clang-format on

#include <cstring>
#include <vector>

#include "plataforma/red.h"

namespace trovak::plataforma {

namespace {

// Tipos de interfaz de la IANA que da la Ayuda IP.
constexpr ULONG kTipoEthernet = 6;
constexpr ULONG kTipoWiFi = 71;
constexpr ULONG kTipoBucleLocal = 24;

// La lista de adaptadores; la memoria necesaria puede crecer entre llamadas, se reintenta.
std::vector<unsigned char> leerAdaptadores() {
  ULONG largo = 16384;
  std::vector<unsigned char> datos;
  for (int intento = 0; intento < 4; ++intento) {
    datos.resize(largo);
    const ULONG r =
        ::GetAdaptersAddresses(AF_INET,
                               GAA_FLAG_INCLUDE_GATEWAYS | GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST |
                                   GAA_FLAG_SKIP_DNS_SERVER,
                               nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(datos.data()), &largo);
    if (r == ERROR_SUCCESS) return datos;
    if (r != ERROR_BUFFER_OVERFLOW) break;
  }
  return {};
}

}  // namespace

std::vector<AdaptadorRed> adaptadoresConGateway(const ContextoPtr& ctx) {
  std::vector<AdaptadorRed> candidatos;
  if (ctx->terminado()) return candidatos;
  const std::vector<unsigned char> datos = leerAdaptadores();
  if (datos.empty()) return candidatos;
  for (auto* a = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(datos.data()); a != nullptr; a = a->Next) {
    if (a->OperStatus != IfOperStatusUp || a->IfType == kTipoBucleLocal) continue;
    // Cada puerta de enlace IPv4 del adaptador es una ruta por defecto por él.
    for (const IP_ADAPTER_GATEWAY_ADDRESS_LH* g = a->FirstGatewayAddress; g != nullptr; g = g->Next) {
      const SOCKADDR* s = g->Address.lpSockaddr;
      if (s == nullptr || s->sa_family != AF_INET ||
          g->Address.iSockaddrLength < static_cast<INT>(sizeof(sockaddr_in)))
        continue;
      const auto* b =
          reinterpret_cast<const std::uint8_t*>(&reinterpret_cast<const sockaddr_in*>(s)->sin_addr);
      AdaptadorRed c;
      c.Tipo = a->IfType == kTipoWiFi ? "wifi" : a->IfType == kTipoEthernet ? "cable" : "otro";
      // 0 o el máximo de 64 bits: el sistema no conoce la velocidad.
      if (a->TransmitLinkSpeed > 0 && a->TransmitLinkSpeed != UINT64_MAX)
        c.BitsPorSegundo = a->TransmitLinkSpeed;
      c.Gateway.assign(b, b + 4);
      candidatos.push_back(std::move(c));
    }
  }
  return candidatos;
}

}  // namespace trovak::plataforma
