// Comprobación del reloj del PC con una sola consulta NTP (versión 4, modo cliente):
// desfase estimado y cota de su error. Nunca se cambia el reloj.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "comun/contexto.h"
#include "comun/tiempo.h"
#include "plataforma/red.h"
#include "red/red_local.h"
#include "red/reporte.h"

namespace trovak {

// Instante que representa una marca de tiempo NTP de 8 bytes (segundos desde 1900 y
// fracción binaria), en la era de 2^32 s más cercana a `referencia`.
Tiempo decodificarNTPV2(std::span<const std::uint8_t> marca, const Tiempo& referencia);

// Marca de tiempo NTP de un instante (segundos módulo 2^32 y fracción truncada).
std::array<std::uint8_t, 8> codificarNTP(const Tiempo& t);

// Evalúa una respuesta: T1 envío y T4 recepción (reloj local), la marca de transmisión que
// se envió y los bytes recibidos. "estimado_ntp" con desfase e incertidumbre, o
// "sin_verificar" sin números si la respuesta no sirve.
[[nodiscard]] RelojV2 evaluarRelojV2(const Tiempo& t1, const Tiempo& t4,
                                     std::span<const std::uint8_t> enviada,
                                     std::span<const std::uint8_t> respuesta);

// Por qué `evaluarRelojV2` rechaza esa respuesta, con los campos que lo deciden; vacío si
// la acepta. Va al registro cuando el servidor contesta y aun así el reloj queda sin verificar.
[[nodiscard]] std::string motivoRechazoNTP(const Tiempo& t1, const Tiempo& t4,
                                           std::span<const std::uint8_t> enviada,
                                           std::span<const std::uint8_t> respuesta);

// Servicios que usa la comprobación; los reales salen de `serviciosRelojSistema`.
struct ServiciosReloj {
  FuncionResolver Resolver;
  std::function<std::unique_ptr<plataforma::SocketUDP>(const ContextoPtr&, const DireccionIP&, std::uint16_t)>
      AbrirUDP;
  std::string ServidorNTP;
};
ServiciosReloj serviciosRelojSistema();

// Una comprobación del reloj contra `servidorNTP`, con 2,5 s como mucho.
RelojV2 medirRelojV2(const ContextoPtr& ctx);
RelojV2 medirRelojCon(const ContextoPtr& ctx, const ServiciosReloj& servicios);

}  // namespace trovak
