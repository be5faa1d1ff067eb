// Reglas de la sonda de eco ICMP que no dependen del sistema: qué peticiones se admiten,
// cuánto se espera la respuesta y qué palabra de resultado da cada mensaje ICMP.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "comun/contexto.h"
#include "plataforma/red.h"

namespace trovak {

// Resultado de un eco ICMP: la palabra de resultado y la ida y vuelta en ms enteros.
struct ResultadoICMP {
  std::string Estado;
  std::optional<double> RTTMs;
  friend bool operator==(const ResultadoICMP&, const ResultadoICMP&) = default;
};

// Firma de la sonda de eco: contexto, dirección, TTL (0 = el de siempre), bytes de carga
// del eco y marca de no fragmentar. Las series la reciben como argumento.
using FuncionSondaICMP = std::function<ResultadoICMP(const ContextoPtr& ctx, const DireccionIP& ip, int ttl,
                                                     int carga, bool noFragmentar)>;

// Un eco ICMP del sistema con las reglas de espera y resultado de la sonda (700 ms o lo que
// quede del contexto, redondeado a ms enteros hacia arriba; no se interrumpe una vez enviado).
ResultadoICMP sondaICMPV2(const ContextoPtr& ctx, const DireccionIP& ip, int ttl, int carga,
                          bool noFragmentar);

// Palabra de resultado (y ida y vuelta, si la hay) de lo que contestó el sistema a un eco:
// respuesta del destino → "ok"; de otra dirección → "error"; error ICMP → su palabra;
// local demasiado grande o inalcanzable → esas palabras; sin espera → "cancelado".
ResultadoICMP resultadoEco(const plataforma::RespuestaEco& r);

// Espera de una respuesta de eco cuando el contexto no pone un plazo más corto.
inline constexpr std::chrono::milliseconds kEsperaEco{700};
// TTL que lleva la petición cuando no se pide ninguno.
inline constexpr int kTTLPorOmision = 128;

// La petición se puede hacer: IPv4 (4 bytes o 16 mapeada), carga de 1 a 1472 bytes y
// TTL de 0 a 20.
bool peticionICMPValida(const DireccionIP& ip, int ttl, int carga);

// Espera en ms enteros (redondeada hacia arriba): 700 ms, o lo que queda hasta el plazo
// cuando es menos. 0 cuando ya no queda nada (la sonda da entonces "cancelado").
std::int64_t esperaEcoMs(std::optional<std::chrono::nanoseconds> restante);

// Palabra de resultado de un mensaje de error ICMP (tipo y código) que responde a nuestro
// eco: 11 → "ttl_expirado"; 3/4 → "demasiado_grande"; 3 con red o host inalcanzable →
// "inalcanzable"; 3 con otro código y 12 → "error". Otros tipos no responden al eco: nada.
std::optional<std::string> palabraErrorICMP(int tipo, int codigo);

// Ida y vuelta en ms enteros (truncados), como los da el servicio de eco.
double rttEnterosMs(std::chrono::nanoseconds transcurrido);

}  // namespace trovak
