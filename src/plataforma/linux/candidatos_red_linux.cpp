// Candidatos de red en Linux: las rutas IPv4 por defecto de la tabla principal (rtnetlink,
// RTM_GETROUTE) con su puerta de enlace e interfaz, y de sysfs el estado, la clase y la
// velocidad de cada interfaz.
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "plataforma/linux/descriptor_linux.h"
#include "plataforma/red.h"

namespace trovak::plataforma {

namespace {

// Mayor velocidad en Mbit/s cuyo valor en bit/s cabe en 64 bits sin signo.
constexpr long long kMaxMbitSysfs = static_cast<long long>(UINT64_MAX / 1000000u);

// Una ruta por defecto (o uno de los saltos de una ruta de varios caminos).
struct RutaPorDefecto {
  DireccionIP gateway;
  int interfaz = 0;
};

// Texto de un archivo de sysfs sin el salto de línea final; nada si no se puede leer.
std::optional<std::string> leerSysfs(const std::filesystem::path& p) {
  std::ifstream f(p);
  std::string linea;
  if (!f || !std::getline(f, linea)) return std::nullopt;
  return linea;
}

std::optional<long long> leerEntero(const std::filesystem::path& p, int base = 10) {
  const auto t = leerSysfs(p);
  if (!t || t->empty()) return std::nullopt;
  try {
    std::size_t usados = 0;
    const long long v = std::stoll(*t, &usados, base);
    if (usados != t->size()) return std::nullopt;
    return v;
  } catch (...) {
    return std::nullopt;
  }
}

// Lee los atributos de un mensaje de ruta y añade sus puertas de enlace.
void leerRuta(const nlmsghdr* h, std::vector<RutaPorDefecto>& rutas) {
  const auto* rt = static_cast<const rtmsg*>(NLMSG_DATA(h));
  if (rt->rtm_family != AF_INET || rt->rtm_dst_len != 0 || rt->rtm_type != RTN_UNICAST) return;
  unsigned tabla = rt->rtm_table;
  DireccionIP gateway;
  int interfaz = 0;
  std::vector<RutaPorDefecto> caminos;
  int largo = static_cast<int>(RTM_PAYLOAD(h));
  for (const rtattr* a = RTM_RTA(rt); RTA_OK(a, largo); a = RTA_NEXT(a, largo)) {
    const auto* datos = static_cast<const std::uint8_t*>(RTA_DATA(a));
    const std::size_t n = RTA_PAYLOAD(a);
    switch (a->rta_type) {
      case RTA_TABLE:
        if (n >= 4) std::memcpy(&tabla, datos, 4);
        break;
      case RTA_GATEWAY:
        if (n == 4) gateway.assign(datos, datos + 4);
        break;
      case RTA_OIF:
        if (n >= 4) std::memcpy(&interfaz, datos, 4);
        break;
      case RTA_MULTIPATH: {
        // Varios caminos: cada salto trae su interfaz y su propia puerta de enlace.
        int resto = static_cast<int>(n);
        const auto* nh = reinterpret_cast<const rtnexthop*>(datos);
        while (resto >= static_cast<int>(sizeof(rtnexthop)) && nh->rtnh_len >= sizeof(rtnexthop) &&
               nh->rtnh_len <= resto) {
          RutaPorDefecto c;
          c.interfaz = nh->rtnh_ifindex;
          int largoSalto = nh->rtnh_len - static_cast<int>(RTNH_LENGTH(0));
          for (const rtattr* s = RTNH_DATA(nh); RTA_OK(s, largoSalto); s = RTA_NEXT(s, largoSalto)) {
            if (s->rta_type == RTA_GATEWAY && RTA_PAYLOAD(s) == 4) {
              const auto* g = static_cast<const std::uint8_t*>(RTA_DATA(s));
              c.gateway.assign(g, g + 4);
            }
          }
          if (!c.gateway.empty()) caminos.push_back(std::move(c));
          resto -= RTNH_ALIGN(nh->rtnh_len);
          nh = RTNH_NEXT(nh);
        }
        break;
      }
      default:
        break;
    }
  }
  if (tabla != RT_TABLE_MAIN) return;
  if (!gateway.empty()) rutas.push_back({gateway, interfaz});
  for (auto& c : caminos) rutas.push_back(std::move(c));
}

// Rutas IPv4 por defecto de la tabla principal, en el orden del volcado.
std::vector<RutaPorDefecto> rutasPorDefecto(const ContextoPtr& ctx) {
  std::vector<RutaPorDefecto> rutas;
  Descriptor fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
  if (!fd) return rutas;
  struct {
    nlmsghdr h;
    rtmsg r;
  } pedido{};
  pedido.h.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
  pedido.h.nlmsg_type = RTM_GETROUTE;
  pedido.h.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  pedido.h.nlmsg_seq = 1;
  pedido.r.rtm_family = AF_INET;
  sockaddr_nl nucleo{};
  nucleo.nl_family = AF_NETLINK;
  if (::sendto(fd.fd(), &pedido, pedido.h.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&nucleo), sizeof nucleo) <
      0)
    return rutas;

  std::vector<char> buf(1 << 16);
  for (;;) {
    int espera = -1;
    if (const auto r = ctx->restante()) {
      if (*r <= std::chrono::nanoseconds::zero()) return {};
      espera = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(*r).count());
    }
    pollfd p{fd.fd(), POLLIN, 0};
    const int listo = ::poll(&p, 1, espera);
    if (listo < 0 && errno == EINTR) continue;
    if (listo <= 0 || ctx->terminado()) return {};
    const ssize_t n = ::recv(fd.fd(), buf.data(), buf.size(), 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return {};
    }
    int largo = static_cast<int>(n);
    for (auto* h = reinterpret_cast<nlmsghdr*>(buf.data()); NLMSG_OK(h, largo); h = NLMSG_NEXT(h, largo)) {
      if (h->nlmsg_seq != pedido.h.nlmsg_seq) continue;
      if (h->nlmsg_type == NLMSG_DONE) return rutas;
      if (h->nlmsg_type == NLMSG_ERROR) return {};
      if (h->nlmsg_type == RTM_NEWROUTE) leerRuta(h, rutas);
    }
  }
}

// Interfaz activa: estado operativo "up" (o "unknown" con portadora, como las de túnel).
bool interfazActiva(const std::filesystem::path& dir) {
  const auto estado = leerSysfs(dir / "operstate");
  if (!estado) return false;
  if (*estado == "up") return true;
  return *estado == "unknown" && leerEntero(dir / "carrier") == 1;
}

}  // namespace

std::vector<AdaptadorRed> adaptadoresConGateway(const ContextoPtr& ctx) {
  std::vector<AdaptadorRed> candidatos;
  for (const auto& ruta : rutasPorDefecto(ctx)) {
    if (ctx->terminado()) break;
    char nombre[IF_NAMESIZE] = {};
    if (ruta.interfaz <= 0 || !::if_indextoname(static_cast<unsigned>(ruta.interfaz), nombre)) continue;
    const std::filesystem::path dir = std::filesystem::path("/sys/class/net") / nombre;
    if (!interfazActiva(dir)) continue;
    const auto tipoARP = leerEntero(dir / "type");
    const auto banderas = leerEntero(dir / "flags", 16);
    if (tipoARP == 772 || (banderas && (*banderas & IFF_LOOPBACK))) continue;  // bucle local

    AdaptadorRed c;
    std::error_code ec;
    if (std::filesystem::exists(dir / "wireless", ec) || std::filesystem::exists(dir / "phy80211", ec)) {
      c.Tipo = "wifi";
    } else if (tipoARP == 1) {
      c.Tipo = "cable";
    } else {
      c.Tipo = "otro";
    }
    // sysfs da Mbit/s (-1 o un error cuando la interfaz no la conoce); se pasa a bit/s, la
    // unidad que dan otros sistemas, si cabe.
    if (const auto v = leerEntero(dir / "speed"); v && *v > 0 && *v <= kMaxMbitSysfs)
      c.BitsPorSegundo = static_cast<std::uint64_t>(*v) * 1000000u;
    c.Gateway = ruta.gateway;
    candidatos.push_back(std::move(c));
  }
  return candidatos;
}

}  // namespace trovak::plataforma
