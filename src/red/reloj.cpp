/*
 * Estimates how far the local clock is from an NTP server using a single 48-byte exchange.
 * `medirRelojCon` sends T1 as the transmit stamp, takes T4 on arrival and hands both, with the
 * reply, to `evaluar`, which does the checks and arithmetic without any I/O. `evaluarRelojV2` and
 * `motivoRechazoNTP` run that same evaluation on bytes supplied by the caller. Failures end in a
 * "sin_verificar" result that carries an instant but no numbers.
 */
#include "red/reloj.h"

#include <algorithm>
#include <cmath>

#include "comun/error.h"
#include "comun/registro.h"
#include "trovak/configuracion.h"

namespace trovak {

using namespace std::chrono_literals;

namespace {

// Segundos entre 1900-01-01 y 1970-01-01.
constexpr std::int64_t kEpocaNTP = 2208988800;
constexpr std::int64_t k2a32 = std::int64_t{1} << 32;
// Half an era: a decoded stamp further than this from the reference belongs to the neighbouring
// era.
constexpr std::int64_t k2a31 = std::int64_t{1} << 31;
// 2^-16, the weight of the lowest bit in NTP's 16.16 fixed-point fields.
constexpr double kDosAMenos16 = 0.0000152587890625;

// Big-endian read with no bounds check: the caller must guarantee that b[i + 3] exists.
std::uint32_t leer32(std::span<const std::uint8_t> b, std::size_t i) {
  return (std::uint32_t{b[i]} << 24) | (std::uint32_t{b[i + 1]} << 16) | (std::uint32_t{b[i + 2]} << 8) |
         std::uint32_t{b[i + 3]};
}

bool esCero8(std::span<const std::uint8_t> b) {
  return std::all_of(b.begin(), b.end(), [](std::uint8_t x) { return x == 0; });
}

// Segundos (con fracción) de una duración en ns: parte entera y resto por separado, para no
// perder precisión con duraciones grandes.
double segundos(std::int64_t ns) {
  // Quotient and remainder both truncate toward zero, so they share a sign: -1500000000 gives -1 +
  // -0.5 = -1.5.
  return static_cast<double>(ns / 1000000000) + static_cast<double>(ns % 1000000000) / 1e9;
}

RelojV2 sinVerificar(const Tiempo& marca) {
  RelojV2 r;
  r.Estado = "sin_verificar";
  r.MarcaUTC = marca;
  return r;
}

}  // namespace

Tiempo decodificarNTPV2(std::span<const std::uint8_t> marca, const Tiempo& referencia) {
  const std::uint32_t s = leer32(marca, 0);
  const std::uint32_t f = leer32(marca, 4);
  // The product stays below 2^62, so it fits in 64 bits, and the shift truncates to at most
  // 999999999. For example, f = 0x80000000 gives 500000000.
  const std::int64_t nanos = static_cast<std::int64_t>((std::uint64_t{f} * 1000000000u) >> 32);
  const std::int64_t r = referencia.segundos + kEpocaNTP;
  // The stamp lacks its era, so the reference's is borrowed and then corrected by one if the
  // result lands over half an era away. With r = 2^32 - 5 and s = 3, c starts at 3 and moves to
  // 2^32 + 3, 8 s after r.
  std::int64_t c = (r & ~(k2a32 - 1)) | std::int64_t{s};
  if (c - r > k2a31) {
    c -= k2a32;
  } else if (r - c > k2a31) {
    c += k2a32;
  }
  Tiempo t;
  t.segundos = c - kEpocaNTP;
  t.nanos = static_cast<std::int32_t>(nanos);
  t.desfase = 0;
  return t;
}

std::array<std::uint8_t, 8> codificarNTP(const Tiempo& t) {
  const auto s = static_cast<std::uint32_t>(static_cast<std::uint64_t>(t.segundos + kEpocaNTP) & 0xFFFFFFFFu);
  // Needs nanos in 0..999999999. Truncating here and again when decoding can lose 1 ns: nanos = 1
  // encodes as 4, which decodes to 0.
  const auto f = static_cast<std::uint32_t>((static_cast<std::uint64_t>(t.nanos) << 32) / 1000000000u);
  return {static_cast<std::uint8_t>(s >> 24), static_cast<std::uint8_t>(s >> 16),
          static_cast<std::uint8_t>(s >> 8),  static_cast<std::uint8_t>(s),
          static_cast<std::uint8_t>(f >> 24), static_cast<std::uint8_t>(f >> 16),
          static_cast<std::uint8_t>(f >> 8),  static_cast<std::uint8_t>(f)};
}

namespace {

// Evalúa la respuesta; si no sirve, el error dice qué comprobación falló y con qué campos,
// para el registro (una respuesta rechazada de un servidor que sí contesta no debe quedar
// sin explicación).
[[nodiscard]] Resultado<RelojV2> evaluar(const Tiempo& t1, const Tiempo& t4,
                                         std::span<const std::uint8_t> enviada,
                                         std::span<const std::uint8_t> respuesta) {
  const auto rechazo = [](std::string motivo) { return Error{std::move(motivo), CodigoError::invalido}; };
  // This guards the fixed offsets used below, the last field ending at byte 48.
  if (enviada.size() != 8 || respuesta.size() < 48) {
    return rechazo("respuesta de " + std::to_string(respuesta.size()) + " bytes");
  }
  const std::uint8_t primero = respuesta[0];
  const int version = (primero >> 3) & 0x7, modo = primero & 0x7;
  // 192 and above means LI = 3, an unsynchronised server; mode 4 is a server reply, and strata
  // outside 1..15 give no usable time. 0x24 (LI 0, version 4, mode 4) passes, 0xE4 does not.
  if (primero >= 192 || (version != 3 && version != 4) || modo != 4 || respuesta[1] < 1 ||
      respuesta[1] > 15) {
    return rechazo("cabecera LI=" + std::to_string(primero >> 6) + " VN=" + std::to_string(version) +
                   " modo=" + std::to_string(modo) + " estrato=" + std::to_string(respuesta[1]));
  }
  // A server copies the request's transmit stamp into bytes 24..31, so a mismatch means the reply
  // answers some other request. Comparing raw bytes avoids the rounding of a decode.
  if (!std::equal(enviada.begin(), enviada.end(), respuesta.begin() + 24)) {
    return rechazo("la marca de origen no es la enviada");
  }
  const auto recibida = respuesta.subspan(32, 8), transmitida = respuesta.subspan(40, 8);
  // NTP uses an all-zero stamp for an unknown time; decoded, it would look like a real instant.
  if (esCero8(recibida) || esCero8(transmitida)) {
    return rechazo("marca de recepción o de transmisión del servidor en cero");
  }

  const Tiempo t2 = decodificarNTPV2(recibida, t1), t3 = decodificarNTPV2(transmitida, t1);
  // Each difference uses stamps from one clock only, so the offset between the clocks cancels out
  // and delta is pure network time.
  const std::int64_t ida = diferenciaNanos(t4, t1), servidor = diferenciaNanos(t3, t2);
  const std::int64_t delta = ida - servidor;
  if (servidor < 0 || ida < 0 || delta < 0) {
    return rechazo("tiempos imposibles: T4-T1=" + std::to_string(ida) +
                   " ns, T3-T2=" + std::to_string(servidor) +
                   " ns, T2-T1=" + std::to_string(diferenciaNanos(t2, t1)) + " ns");
  }

  // Root delay is signed and root dispersion is not. A raw value of 2048 is 2048 * 1000 / 65536 =
  // 31.25 ms.
  const auto retrasoRaiz = static_cast<std::int32_t>(leer32(respuesta, 4));
  const std::uint32_t dispersionRaiz = leer32(respuesta, 8);
  const double retrasoMs = static_cast<double>(retrasoRaiz) * 1000 * kDosAMenos16;
  const double dispersionMs = dispersionRaiz * 1000.0 * kDosAMenos16;
  // 500 is the halving and the change to ms in one factor. With T1 = 0, T2 = 130, T3 = 131 and T4
  // = 21 ms, the offset is (130 + 110) / 2 = 120 ms and delta is 20 ms, adding 10 ms to the bound.
  const double offset = 500 * (segundos(diferenciaNanos(t2, t1)) + segundos(diferenciaNanos(t3, t4)));
  // Clamping at zero keeps a negative root delay from shrinking the bound.
  const double u = static_cast<double>(delta) / 1e6 * 0.5 + std::max(0.0, retrasoMs) * 0.5 + dispersionMs;

  RelojV2 r;
  r.Estado = "estimado_ntp";
  r.MarcaUTC = t1;
  r.OffsetMs = std::round(offset * 100) / 100;
  // Rounds up, unlike the offset, so that the stored bound is not below the computed one: 10.001
  // becomes 10.01.
  r.IncertidumbreMs = std::ceil(u * 100) / 100;
  return r;
}

}  // namespace

RelojV2 evaluarRelojV2(const Tiempo& t1, const Tiempo& t4, std::span<const std::uint8_t> enviada,
                       std::span<const std::uint8_t> respuesta) {
  Resultado<RelojV2> r = evaluar(t1, t4, enviada, respuesta);
  return r ? std::move(r).valor() : sinVerificar(t1);
}

std::string motivoRechazoNTP(const Tiempo& t1, const Tiempo& t4, std::span<const std::uint8_t> enviada,
                             std::span<const std::uint8_t> respuesta) {
  const Resultado<RelojV2> r = evaluar(t1, t4, enviada, respuesta);
  return r ? std::string() : r.error().Texto;
}

ServiciosReloj serviciosRelojSistema() {
  return {plataforma::resolverIPv4, plataforma::abrirUDP, std::string(config::servidorNTP)};
}

RelojV2 medirRelojCon(const ContextoPtr& padre, const ServiciosReloj& s) {
  RelojV2 r = sinVerificar(ahoraUTC());
  // Resolution and the socket share this one deadline, so a slow lookup leaves less time for the
  // exchange.
  const ContextoPtr ctx = padre->hijoConTiempo(2500ms);
  const auto ip = resolverIPv4PublicaV2(ctx, s.ServidorNTP, s.Resolver);
  if (!ip) return r;
  const auto socket = s.AbrirUDP(ctx, *ip, 123);
  if (!socket) {
    registrar("reloj sin verificar: no se pudo abrir UDP hacia el servidor NTP");
    return r;
  }

  std::array<std::uint8_t, 48> peticion{};
  peticion[0] = 0x23;  // sin aviso de segundo intercalar, versión 4, modo cliente
  // Read before T1 so that any pause between the two readings lengthens the measured trip instead
  // of shortening it.
  const auto monotonoT1 = std::chrono::steady_clock::now();
  const Tiempo t1 = ahoraUTC();
  r.MarcaUTC = t1;
  const auto marcaT1 = codificarNTP(t1);
  std::copy(marcaT1.begin(), marcaT1.end(), peticion.begin() + 40);
  if (!socket->enviar(peticion)) {
    registrar("reloj sin verificar: no se pudo enviar la consulta NTP");
    return r;
  }

  const auto respuesta = socket->recibir(48);
  // T4 is T1 plus monotonic elapsed time, so a system clock adjustment during the wait cannot
  // distort T4-T1. It is taken before any check or logging, which would otherwise count as network
  // delay.
  const Tiempo t4 = t1.mas(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - monotonoT1)
          .count());
  // A reply that did arrive is still discarded if the context has ended.
  if (!respuesta || ctx->terminado()) {
    registrar(ctx->terminado() ? "reloj sin verificar: sin respuesta NTP a tiempo"
                               : "reloj sin verificar: la respuesta NTP no llegó (error de recepción)");
    return r;
  }
  // Calls `evaluar` directly to get the value or the reason from a single evaluation.
  Resultado<RelojV2> evaluado = evaluar(t1, t4, marcaT1, *respuesta);
  if (evaluado) return std::move(evaluado).valor();
  registrar("reloj sin verificar: respuesta NTP rechazada, " + evaluado.error().Texto);
  return sinVerificar(t1);
}

RelojV2 medirRelojV2(const ContextoPtr& ctx) { return medirRelojCon(ctx, serviciosRelojSistema()); }

}  // namespace trovak
