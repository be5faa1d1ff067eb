// Resolución IPv4 con el resolutor del sistema (GetAddrInfoW) acotada por el contexto.
// GetAddrInfoW no se puede interrumpir: resolverEnHilo la corre aparte y deja de esperarla en el
// plazo o al cancelarse el contexto.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
// clang-format on

#include <memory>
#include <string>

#include "plataforma/red.h"
#include "plataforma/resolucion_en_hilo.h"
#include "plataforma/windows/texto_windows.h"
#include "plataforma/windows/winsock_windows.h"

namespace trovak::plataforma {

namespace {

std::optional<std::vector<DireccionIP>> consultar(const std::wstring& host) {
  ADDRINFOW pistas{};
  pistas.ai_family = AF_INET;
  pistas.ai_socktype = SOCK_STREAM;  // una entrada por dirección
  ADDRINFOW* lista = nullptr;
  if (::GetAddrInfoW(host.c_str(), nullptr, &pistas, &lista) != 0) return std::nullopt;
  std::unique_ptr<ADDRINFOW, decltype(&::FreeAddrInfoW)> guardia(lista, &::FreeAddrInfoW);
  std::vector<DireccionIP> dirs;
  for (const ADDRINFOW* a = lista; a; a = a->ai_next) {
    if (a->ai_family != AF_INET || a->ai_addrlen < sizeof(sockaddr_in)) continue;
    const auto* sin = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
    const auto* b = reinterpret_cast<const std::uint8_t*>(&sin->sin_addr);
    dirs.emplace_back(b, b + 4);
  }
  return dirs;
}

}  // namespace

std::optional<std::vector<DireccionIP>> resolverIPv4(const ContextoPtr& ctx, std::string_view host) {
  const auto ancho = anchoDesdeUtf8(host);
  if (host.empty() || !ancho || ctx->terminado() || !iniciarWinsock()) return std::nullopt;
  return resolverEnHilo(ctx, [nombre = *ancho] { return consultar(nombre); });
}

}  // namespace trovak::plataforma
