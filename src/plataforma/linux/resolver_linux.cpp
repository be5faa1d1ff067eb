// Resolución IPv4 con el resolutor del sistema (getaddrinfo) acotada por el contexto.
// getaddrinfo no se puede interrumpir: resolverEnHilo la corre aparte y deja de esperarla en el
// plazo o al cancelarse el contexto.
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <memory>
#include <string>

#include "plataforma/red.h"
#include "plataforma/resolucion_en_hilo.h"

namespace trovak::plataforma {

namespace {

std::optional<std::vector<DireccionIP>> consultar(const std::string& host) {
  addrinfo pistas{};
  pistas.ai_family = AF_INET;
  pistas.ai_socktype = SOCK_STREAM;  // una entrada por dirección
  addrinfo* lista = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &pistas, &lista) != 0) return std::nullopt;
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> guardia(lista, &::freeaddrinfo);
  std::vector<DireccionIP> dirs;
  for (const addrinfo* a = lista; a; a = a->ai_next) {
    if (a->ai_family != AF_INET || a->ai_addrlen < sizeof(sockaddr_in)) continue;
    const auto* sin = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
    const auto* b = reinterpret_cast<const std::uint8_t*>(&sin->sin_addr);
    dirs.emplace_back(b, b + 4);
  }
  return dirs;
}

}  // namespace

std::optional<std::vector<DireccionIP>> resolverIPv4(const ContextoPtr& ctx, std::string_view host) {
  if (host.empty() || ctx->terminado()) return std::nullopt;
  return resolverEnHilo(ctx, [nombre = std::string(host)] { return consultar(nombre); });
}

}  // namespace trovak::plataforma
