// Eco ICMP en Linux: socket "ping" de datagramas (sin privilegios, si el sistema lo permite
// al grupo del proceso) y, si no, socket crudo (necesita CAP_NET_RAW). Sin ninguno de los
// dos el eco no está disponible.
//
// Con el socket de datagramas el núcleo filtra las respuestas por identificador y entrega
// los errores ICMP (tiempo excedido, inalcanzable, hace falta fragmentar) por la cola de
// errores (IP_RECVERR). Con el crudo llegan todos los ICMP y se reconocen los nuestros por
// identificador y secuencia, también dentro del paquete citado en los mensajes de error.
#include <arpa/inet.h>
#include <linux/errqueue.h>
#include <linux/icmp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "plataforma/linux/descriptor_linux.h"
#include "plataforma/red.h"

namespace trovak::plataforma {

namespace {

using Reloj = std::chrono::steady_clock;
using IPv4 = DireccionIPv4;
using Clase = RespuestaEco::Clase;

// Mensajes de error ICMP que citan el datagrama que los provocó y responden así a un eco:
// destino inalcanzable (3), tiempo excedido (11) y problema de parámetros (12).
bool errorQueCitaEco(int tipo) { return tipo == 3 || tipo == 11 || tipo == 12; }

struct SocketEco {
  Descriptor fd;
  bool crudo = false;
};

std::optional<SocketEco> abrirSocketEco() {
  Descriptor d(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP));
  if (d) return SocketEco{std::move(d), false};
  Descriptor c(::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP));
  if (c) return SocketEco{std::move(c), true};
  return std::nullopt;
}

bool configurar(const SocketEco& s, int ttl, bool noFragmentar) {
  const int fd = s.fd.fd();
  if (::setsockopt(fd, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl) != 0) return false;
  const int pmtu = noFragmentar ? IP_PMTUDISC_DO : IP_PMTUDISC_DONT;
  if (::setsockopt(fd, IPPROTO_IP, IP_MTU_DISCOVER, &pmtu, sizeof pmtu) != 0) return false;
  if (!s.crudo) {
    const int si = 1;
    return ::setsockopt(fd, IPPROTO_IP, IP_RECVERR, &si, sizeof si) == 0;
  }
  // El crudo solo necesita respuestas de eco y los errores que pueden citar nuestro eco.
  icmp_filter filtro{};
  filtro.data = ~((1u << 0) | (1u << 3) | (1u << 11) | (1u << 12));
  ::setsockopt(fd, SOL_RAW, ICMP_FILTER, &filtro, sizeof filtro);  // solo ahorra lecturas
  return true;
}

std::uint16_t sumaVerificacion(const std::uint8_t* d, std::size_t n) {
  std::uint32_t suma = 0;
  for (std::size_t i = 0; i + 1 < n; i += 2) suma += (std::uint32_t{d[i]} << 8) | d[i + 1];
  if (n % 2) suma += std::uint32_t{d[n - 1]} << 8;
  while (suma >> 16) suma = (suma & 0xFFFF) + (suma >> 16);
  return static_cast<std::uint16_t>(~suma);
}

std::uint16_t leer16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }

std::uint16_t nuevoValor16() {
  static std::atomic<std::uint32_t> contador{std::random_device{}()};
  return static_cast<std::uint16_t>(contador.fetch_add(1) & 0xFFFF);
}

// Lo que se concluye de un mensaje recibido: nada (no es nuestro) o una respuesta.
using Conclusion = std::optional<RespuestaEco>;

RespuestaEco de(Clase clase) { return {clase, 0, 0, {}}; }

RespuestaEco conTiempo(Clase clase, Reloj::time_point envio, int tipo = 0, int codigo = 0) {
  return {clase, tipo, codigo, std::chrono::duration_cast<std::chrono::nanoseconds>(Reloj::now() - envio)};
}

// Paquete del socket crudo: cabecera IPv4 y mensaje ICMP.
Conclusion leerCrudo(const std::uint8_t* b, std::size_t n, const IPv4& destino, std::uint16_t id,
                     std::uint16_t seq, Reloj::time_point envio) {
  if (n < 20) return std::nullopt;
  const std::size_t ihl = (b[0] & 0x0F) * 4u;
  if (ihl < 20 || n < ihl + 8 || b[9] != IPPROTO_ICMP) return std::nullopt;
  const std::uint8_t* icmp = b + ihl;
  const std::uint8_t tipo = icmp[0], codigo = icmp[1];
  if (tipo == 0) {
    if (leer16(icmp + 4) != id || leer16(icmp + 6) != seq) return std::nullopt;
    const bool delDestino = std::memcmp(b + 12, destino.data(), 4) == 0;
    return delDestino ? conTiempo(Clase::respuesta, envio) : de(Clase::respuestaDeOtro);
  }
  if (!errorQueCitaEco(tipo)) return std::nullopt;
  // El error cita la cabecera IPv4 y los primeros 8 bytes de nuestro eco.
  const std::uint8_t* cita = icmp + 8;
  const std::size_t resto = n - ihl - 8;
  if (resto < 20) return std::nullopt;
  const std::size_t ihlCitado = (cita[0] & 0x0F) * 4u;
  if (ihlCitado < 20 || resto < ihlCitado + 8 || cita[9] != IPPROTO_ICMP) return std::nullopt;
  if (std::memcmp(cita + 16, destino.data(), 4) != 0) return std::nullopt;
  const std::uint8_t* eco = cita + ihlCitado;
  if (eco[0] != 8 || leer16(eco + 4) != id || leer16(eco + 6) != seq) return std::nullopt;
  return conTiempo(Clase::errorICMP, envio, tipo, codigo);
}

// Mensaje del socket de datagramas: el ICMP sin cabecera IP y la dirección que respondió.
Conclusion leerDatagrama(const std::uint8_t* b, std::size_t n, const sockaddr_in& origen, const IPv4& destino,
                         std::uint16_t seq, Reloj::time_point envio) {
  if (n < 8 || b[0] != 0 || leer16(b + 6) != seq) return std::nullopt;
  const bool delDestino = std::memcmp(&origen.sin_addr, destino.data(), 4) == 0;
  return delDestino ? conTiempo(Clase::respuesta, envio) : de(Clase::respuestaDeOtro);
}

// Entrada de la cola de errores del socket de datagramas.
// `habia` dice si se leyó una entrada (nuestra o no).
Conclusion leerColaErrores(int fd, std::uint16_t seq, Reloj::time_point envio, bool& habia) {
  std::uint8_t datos[2048];
  alignas(cmsghdr) std::uint8_t control[512];
  sockaddr_in destino{};
  iovec v{datos, sizeof datos};
  msghdr m{};
  m.msg_name = &destino;
  m.msg_namelen = sizeof destino;
  m.msg_iov = &v;
  m.msg_iovlen = 1;
  m.msg_control = control;
  m.msg_controllen = sizeof control;
  const ssize_t n = ::recvmsg(fd, &m, MSG_ERRQUEUE | MSG_DONTWAIT);
  habia = n >= 0;
  if (n < 0) return std::nullopt;
  // Los datos son el eco que enviamos (o su comienzo): debe ser nuestra secuencia.
  if (n >= 8 && leer16(datos + 6) != seq) return std::nullopt;
  for (cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c)) {
    if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_RECVERR) continue;
    sock_extended_err e;
    std::memcpy(&e, CMSG_DATA(c), sizeof e);
    if (e.ee_origin == SO_EE_ORIGIN_ICMP) {
      if (errorQueCitaEco(e.ee_type)) return conTiempo(Clase::errorICMP, envio, e.ee_type, e.ee_code);
      return std::nullopt;
    }
    if (e.ee_origin == SO_EE_ORIGIN_LOCAL) {
      if (e.ee_errno == EMSGSIZE) return de(Clase::demasiadoGrande);
      if (e.ee_errno == ENETUNREACH || e.ee_errno == EHOSTUNREACH) return de(Clase::inalcanzable);
      return de(Clase::fallo);
    }
  }
  return std::nullopt;
}

RespuestaEco errorDeEnvio(int e) {
  switch (e) {
    case EMSGSIZE:  // con no fragmentar, el paquete no cabe en la MTU conocida del camino
      return de(Clase::demasiadoGrande);
    case ENETUNREACH:
    case EHOSTUNREACH:
      return de(Clase::inalcanzable);
    default:
      return de(Clase::fallo);
  }
}

}  // namespace

RespuestaEco enviarEco(const IPv4& destino, int ttl, int carga, bool noFragmentar,
                       std::chrono::milliseconds espera) {
  if (carga < 0) return de(Clase::fallo);
  std::optional<SocketEco> s = abrirSocketEco();
  if (!s) return de(Clase::noDisponible);
  if (!configurar(*s, ttl, noFragmentar)) return de(Clase::fallo);
  if (espera <= std::chrono::milliseconds::zero()) return de(Clase::sinEspera);

  // Petición de eco: tipo 8, código 0, identificador, secuencia y la carga en ceros.
  const std::uint16_t id = nuevoValor16(), seq = nuevoValor16();
  std::vector<std::uint8_t> paquete(8 + static_cast<std::size_t>(carga), 0);
  paquete[0] = 8;
  paquete[4] = static_cast<std::uint8_t>(id >> 8);
  paquete[5] = static_cast<std::uint8_t>(id);
  paquete[6] = static_cast<std::uint8_t>(seq >> 8);
  paquete[7] = static_cast<std::uint8_t>(seq);
  const std::uint16_t suma = sumaVerificacion(paquete.data(), paquete.size());
  paquete[2] = static_cast<std::uint8_t>(suma >> 8);
  paquete[3] = static_cast<std::uint8_t>(suma);

  sockaddr_in dir{};
  dir.sin_family = AF_INET;
  std::memcpy(&dir.sin_addr, destino.data(), 4);

  const int fd = s->fd.fd();
  const Reloj::time_point envio = Reloj::now();
  const Reloj::time_point fin = envio + espera;
  if (::sendto(fd, paquete.data(), paquete.size(), 0, reinterpret_cast<const sockaddr*>(&dir), sizeof dir) <
      0)
    return errorDeEnvio(errno);

  std::vector<std::uint8_t> buf(static_cast<std::size_t>(carga) + 256 + 60);
  for (;;) {
    const auto queda = fin - Reloj::now();
    if (queda <= Reloj::duration::zero()) break;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(queda).count();
    timespec ts{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    pollfd p{fd, POLLIN, 0};
    const int r = ::ppoll(&p, 1, &ts, nullptr);
    if (r < 0) {
      if (errno == EINTR) continue;
      return de(Clase::fallo);
    }
    if (r == 0) break;
    if (p.revents & POLLERR) {
      if (!s->crudo) {
        // Cada aviso de error deja una entrada en la cola con el detalle del mensaje ICMP.
        for (int i = 0; i < 8; ++i) {
          bool habia = false;
          if (auto c = leerColaErrores(fd, seq, envio, habia)) return *c;
          if (!habia) break;
        }
      }
      int pendiente = 0;  // el error pendiente del socket ya se leyó de la cola: se borra
      socklen_t largo = sizeof pendiente;
      ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &pendiente, &largo);
    }
    if (p.revents & POLLIN) {
      sockaddr_in origen{};
      socklen_t largo = sizeof origen;
      const ssize_t n =
          ::recvfrom(fd, buf.data(), buf.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&origen), &largo);
      if (n < 0) continue;  // sin datos, o un error pendiente cuyo detalle trae la cola
      const Conclusion c =
          s->crudo ? leerCrudo(buf.data(), static_cast<std::size_t>(n), destino, id, seq, envio)
                   : leerDatagrama(buf.data(), static_cast<std::size_t>(n), origen, destino, seq, envio);
      if (c) return *c;
    }
  }
  return de(Clase::sinRespuesta);
}

}  // namespace trovak::plataforma
