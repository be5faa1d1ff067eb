// Señal Wi-Fi en Linux: nl80211 por netlink genérico (libnl). Se listan las interfaces
// inalámbricas y, en cada una, la estación asociada (el punto de acceso) con su señal en
// dBm; solo una lectura da valor, ninguna o varias no.
#include <linux/nl80211.h>
#include <netlink/genl/ctrl.h>
#include <netlink/genl/genl.h>
#include <netlink/netlink.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "plataforma/red.h"

namespace trovak::plataforma {

namespace {

using namespace std::chrono_literals;

struct BorrarSocket {
  void operator()(nl_sock* s) const { nl_socket_free(s); }
};
struct BorrarMensaje {
  void operator()(nl_msg* m) const { nlmsg_free(m); }
};
using SocketNL = std::unique_ptr<nl_sock, BorrarSocket>;
using MensajeNL = std::unique_ptr<nl_msg, BorrarMensaje>;

// Limita la próxima espera de respuesta del socket a lo que queda del contexto.
bool acotarEspera(nl_sock* s, const Contexto& ctx) {
  const auto queda = ctx.restante().value_or(1500ms);
  if (queda <= std::chrono::nanoseconds::zero() || ctx.terminado()) return false;
  const auto us =
      std::max<std::int64_t>(1, std::chrono::duration_cast<std::chrono::microseconds>(queda).count());
  timeval tv{static_cast<time_t>(us / 1000000), static_cast<suseconds_t>(us % 1000000)};
  return ::setsockopt(nl_socket_get_fd(s), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0;
}

int alInterfaz(nl_msg* m, void* arg) {
  auto* indices = static_cast<std::vector<int>*>(arg);
  auto* g = static_cast<genlmsghdr*>(nlmsg_data(nlmsg_hdr(m)));
  nlattr* tb[NL80211_ATTR_MAX + 1] = {};
  nla_parse(tb, NL80211_ATTR_MAX, genlmsg_attrdata(g, 0), genlmsg_attrlen(g, 0), nullptr);
  if (tb[NL80211_ATTR_IFINDEX]) indices->push_back(static_cast<int>(nla_get_u32(tb[NL80211_ATTR_IFINDEX])));
  return NL_OK;
}

int alEstacion(nl_msg* m, void* arg) {
  auto* senales = static_cast<std::vector<int>*>(arg);
  auto* g = static_cast<genlmsghdr*>(nlmsg_data(nlmsg_hdr(m)));
  nlattr* tb[NL80211_ATTR_MAX + 1] = {};
  nla_parse(tb, NL80211_ATTR_MAX, genlmsg_attrdata(g, 0), genlmsg_attrlen(g, 0), nullptr);
  if (!tb[NL80211_ATTR_STA_INFO]) return NL_SKIP;
  nlattr* info[NL80211_STA_INFO_MAX + 1] = {};
  if (nla_parse_nested(info, NL80211_STA_INFO_MAX, tb[NL80211_ATTR_STA_INFO], nullptr) < 0) return NL_SKIP;
  if (info[NL80211_STA_INFO_SIGNAL])
    senales->push_back(static_cast<std::int8_t>(nla_get_u8(info[NL80211_STA_INFO_SIGNAL])));
  return NL_OK;
}

// Envía una orden nl80211 de volcado y recoge las respuestas con `al`.
bool volcar(nl_sock* s, int familia, std::uint8_t orden, int interfaz, nl_recvmsg_msg_cb_t al, void* datos,
            const Contexto& ctx) {
  MensajeNL m(nlmsg_alloc());
  if (!m) return false;
  if (!genlmsg_put(m.get(), NL_AUTO_PORT, NL_AUTO_SEQ, familia, 0, NLM_F_DUMP, orden, 0)) return false;
  if (interfaz > 0 && nla_put_u32(m.get(), NL80211_ATTR_IFINDEX, static_cast<std::uint32_t>(interfaz)) < 0)
    return false;
  if (nl_socket_modify_cb(s, NL_CB_VALID, NL_CB_CUSTOM, al, datos) < 0) return false;
  if (!acotarEspera(s, ctx) || nl_send_auto(s, m.get()) < 0) return false;
  return nl_recvmsgs_default(s) >= 0;
}

}  // namespace

std::optional<LecturaSenalWiFi> senalWiFi(const ContextoPtr& padre) {
  const ContextoPtr ctx = padre->hijoConTiempo(1500ms);
  SocketNL s(nl_socket_alloc());
  if (!s || genl_connect(s.get()) < 0) return std::nullopt;
  if (!acotarEspera(s.get(), *ctx)) return std::nullopt;
  const int familia = genl_ctrl_resolve(s.get(), "nl80211");
  if (familia < 0) return std::nullopt;  // sin controlador inalámbrico
  // Los volcados terminan con NLMSG_DONE; un acuse aparte llegaría fuera de secuencia.
  nl_socket_disable_auto_ack(s.get());

  std::vector<int> interfaces;
  if (!volcar(s.get(), familia, NL80211_CMD_GET_INTERFACE, 0, alInterfaz, &interfaces, *ctx))
    return std::nullopt;
  std::sort(interfaces.begin(), interfaces.end());
  interfaces.erase(std::unique(interfaces.begin(), interfaces.end()), interfaces.end());

  std::vector<int> senales;
  for (const int i : interfaces) {
    std::vector<int> deEsta;
    if (!volcar(s.get(), familia, NL80211_CMD_GET_STATION, i, alEstacion, &deEsta, *ctx)) return std::nullopt;
    if (!deEsta.empty()) senales.push_back(deEsta.front());
  }
  if (senales.size() != 1) return std::nullopt;
  return LecturaSenalWiFi{LecturaSenalWiFi::Unidad::dBm, senales.front()};
}

}  // namespace trovak::plataforma
