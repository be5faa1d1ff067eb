/*
 * Applies the rules of an ICMP echo probe around the platform call that sends it. The probe checks
 * the context, then the request, works out the wait, sends the echo and translates the platform's
 * answer into a result word with an optional round trip.
 */
#include "red/icmp.h"

#include <algorithm>

#include "red/ip.h"

namespace trovak {

bool peticionICMPValida(const DireccionIP& ip, int ttl, int carga) {
  // Requiring an IPv4 form here is what allows sondaICMPV2 to dereference comoIPv4(ip) without
  // another check.
  return comoIPv4(ip).has_value() && carga >= 1 && carga <= 1472 && ttl >= 0 && ttl <= 20;
}

std::int64_t esperaEcoMs(std::optional<std::chrono::nanoseconds> restante) {
  std::chrono::nanoseconds espera = kEsperaEco;
  if (restante) espera = std::min(espera, *restante);
  // A deadline already passed gives a negative remainder, which also becomes 0.
  if (espera <= std::chrono::nanoseconds::zero()) return 0;
  // Rounding up keeps a live deadline from turning into no wait: 0.3 ms gives 1 and 1.2 ms gives
  // 2, while 900 ms was already cut to 700.
  return std::chrono::ceil<std::chrono::milliseconds>(espera).count();
}

std::optional<std::string> palabraErrorICMP(int tipo, int codigo) {
  switch (tipo) {
    case 11:  // tiempo excedido: en tránsito (0) o en el reensamblado (1)
      return codigo == 0 || codigo == 1 ? "ttl_expirado" : "error";
    case 3:  // destino inalcanzable
      switch (codigo) {
        case 4:  // hace falta fragmentar y no se puede
          return "demasiado_grande";
        case 0:   // red
        case 1:   // host
        case 6:   // red desconocida
        case 7:   // host desconocido
        case 11:  // red, por el tipo de servicio
        case 12:  // host, por el tipo de servicio
          return "inalcanzable";
        default:
          return "error";
      }
    case 12:  // problema de parámetros
      return "error";
    default:
      return std::nullopt;
  }
}

ResultadoICMP resultadoEco(const plataforma::RespuestaEco& r) {
  using Clase = plataforma::RespuestaEco::Clase;
  switch (r.clase) {
    case Clase::respuesta:
      return {"ok", rttEnterosMs(r.Transcurrido)};
    case Clase::errorICMP:
      // An ICMP type without a word leaves the switch and ends as "error" with no round trip.
      if (auto palabra = palabraErrorICMP(r.Tipo, r.Codigo)) return {*palabra, rttEnterosMs(r.Transcurrido)};
      break;
    case Clase::demasiadoGrande:
      return {"demasiado_grande", std::nullopt};
    case Clase::inalcanzable:
      return {"inalcanzable", std::nullopt};
    case Clase::sinRespuesta:
      return {"sin_respuesta", std::nullopt};
    case Clase::noDisponible:
      return {"no_disponible", std::nullopt};
    case Clase::sinEspera:
      return {"cancelado", std::nullopt};
    case Clase::respuestaDeOtro:
    case Clase::fallo:
      break;
  }
  return {"error", std::nullopt};
}

ResultadoICMP sondaICMPV2(const ContextoPtr& ctx, const DireccionIP& ip, int ttl, int carga,
                          bool noFragmentar) {
  // Looked at first, so a finished context gives "cancelado" even when the request is not valid
  // either.
  if (ctx->terminado()) return {"cancelado", std::nullopt};
  if (!peticionICMPValida(ip, ttl, carga)) return {"no_disponible", std::nullopt};
  const std::chrono::milliseconds espera(esperaEcoMs(ctx->restante()));
  // TTL 0 is sent as 128, above the 20 that a caller may ask for explicitly.
  return resultadoEco(
      plataforma::enviarEco(*comoIPv4(ip), ttl == 0 ? kTTLPorOmision : ttl, carga, noFragmentar, espera));
}

double rttEnterosMs(std::chrono::nanoseconds transcurrido) {
  // A negative duration counts as 0; otherwise the fraction is cut, so 12.9 ms gives 12.
  if (transcurrido < std::chrono::nanoseconds::zero()) transcurrido = std::chrono::nanoseconds::zero();
  return static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(transcurrido).count());
}

}  // namespace trovak
