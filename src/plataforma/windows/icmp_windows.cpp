// Eco ICMP en Windows: el servicio de eco de la Ayuda IP (IcmpCreateFile, IcmpSendEcho2,
// IcmpCloseHandle). La llamada es síncrona y la acota su propio tiempo de espera: una vez
// entregada la petición al servicio no se interrumpe.
//
// El servicio resume cada respuesta en un estado IP_*; aquí se vuelve a los mismos hechos
// que da la capa de Linux: respuesta del destino o de otro, mensaje de error ICMP (tipo y
// código) cuando llega un registro de respuesta, y error local cuando no llega ninguno.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <icmpapi.h>
// clang-format on

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "plataforma/red.h"

namespace trovak::plataforma {

namespace {

using Reloj = std::chrono::steady_clock;
using Clase = RespuestaEco::Clase;

// Manejador del servicio de eco, cerrado con IcmpCloseHandle.
struct CerrarEco {
  void operator()(HANDLE h) const { ::IcmpCloseHandle(h); }
};
using ManejadorEco = std::unique_ptr<void, CerrarEco>;

ManejadorEco abrirEco() {
  HANDLE h = ::IcmpCreateFile();
  if (h == INVALID_HANDLE_VALUE) h = nullptr;
  return ManejadorEco(h);
}

RespuestaEco de(Clase clase) { return {clase, 0, 0, {}}; }

// Tipo y código del mensaje ICMP que resume cada estado de error del servicio.
struct MensajeICMP {
  DWORD estado;
  int tipo;
  int codigo;
};
constexpr MensajeICMP kMensajes[] = {
    {IP_DEST_NET_UNREACHABLE, 3, 0},  {IP_DEST_HOST_UNREACHABLE, 3, 1}, {IP_DEST_PROT_UNREACHABLE, 3, 2},
    {IP_DEST_PORT_UNREACHABLE, 3, 3}, {IP_PACKET_TOO_BIG, 3, 4},        {IP_TTL_EXPIRED_TRANSIT, 11, 0},
    {IP_TTL_EXPIRED_REASSEM, 11, 1},  {IP_PARAM_PROBLEM, 12, 0},
};

const MensajeICMP* mensajeDe(DWORD estado) {
  for (const MensajeICMP& m : kMensajes)
    if (m.estado == estado) return &m;
  return nullptr;
}

// El primer registro de respuesta: un eco contestado o un mensaje de error ICMP con la
// dirección de quien lo mandó y la ida y vuelta que midió el servicio.
RespuestaEco deRegistro(const ICMP_ECHO_REPLY& r, const DireccionIPv4& destino) {
  const auto rtt =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::milliseconds(r.RoundTripTime));
  if (r.Status == IP_SUCCESS) {
    const bool delDestino = std::memcmp(&r.Address, destino.data(), 4) == 0;
    return delDestino ? RespuestaEco{Clase::respuesta, 0, 0, rtt} : de(Clase::respuestaDeOtro);
  }
  if (r.Status == IP_REQ_TIMED_OUT) return de(Clase::sinRespuesta);
  if (const MensajeICMP* m = mensajeDe(r.Status)) return {Clase::errorICMP, m->tipo, m->codigo, rtt};
  return de(Clase::fallo);
}

// Sin registro de respuesta: el código de error que dejó el servicio.
RespuestaEco deError(DWORD error, Reloj::time_point envio) {
  switch (error) {
    case IP_REQ_TIMED_OUT:
      return de(Clase::sinRespuesta);
    case IP_DEST_NET_UNREACHABLE:
    case IP_DEST_HOST_UNREACHABLE:
      return de(Clase::inalcanzable);
    case IP_PACKET_TOO_BIG:  // con no fragmentar no cabe en la MTU que el sistema conoce
      return de(Clase::demasiadoGrande);
    case IP_TTL_EXPIRED_TRANSIT:
    case IP_TTL_EXPIRED_REASSEM: {
      // Sin registro no hay ida y vuelta del servicio: vale la medida aquí.
      const auto transcurrido = std::chrono::duration_cast<std::chrono::nanoseconds>(Reloj::now() - envio);
      return {Clase::errorICMP, 11, error == IP_TTL_EXPIRED_TRANSIT ? 0 : 1, transcurrido};
    }
    default:  // también 0: el servicio no dijo qué pasó
      return de(Clase::fallo);
  }
}

}  // namespace

RespuestaEco enviarEco(const DireccionIPv4& destino, int ttl, int carga, bool noFragmentar,
                       std::chrono::milliseconds espera) {
  if (carga < 0 || carga > 65500 || ttl < 1 || ttl > 255) return de(Clase::fallo);
  const ManejadorEco eco = abrirEco();
  if (!eco) return de(Clase::noDisponible);
  if (espera <= std::chrono::milliseconds::zero()) return de(Clase::sinEspera);
  const DWORD esperaMs = static_cast<DWORD>(
      std::min<std::chrono::milliseconds::rep>(espera.count(), std::numeric_limits<DWORD>::max()));

  IP_OPTION_INFORMATION opciones{};
  opciones.Ttl = static_cast<UCHAR>(ttl);
  opciones.Flags = noFragmentar ? IP_FLAG_DF : 0;

  std::vector<unsigned char> datos(static_cast<std::size_t>(carga), 0);
  // Carga + 256 bytes: el registro de respuesta, el eco devuelto y lo que cite un error.
  const std::size_t bytesRespuesta = static_cast<std::size_t>(carga) + 256;
  std::vector<ICMP_ECHO_REPLY> respuesta((bytesRespuesta + sizeof(ICMP_ECHO_REPLY) - 1) /
                                         sizeof(ICMP_ECHO_REPLY));
  IPAddr ip;
  std::memcpy(&ip, destino.data(), 4);

  const Reloj::time_point envio = Reloj::now();
  ::SetLastError(0);
  const DWORD n =
      ::IcmpSendEcho2(eco.get(), nullptr, nullptr, nullptr, ip, datos.empty() ? nullptr : datos.data(),
                      static_cast<WORD>(carga), &opciones, respuesta.data(),
                      static_cast<DWORD>(respuesta.size() * sizeof(ICMP_ECHO_REPLY)), esperaMs);
  if (n == 0) return deError(::GetLastError(), envio);
  return deRegistro(respuesta.front(), destino);
}

}  // namespace trovak::plataforma
