// Reglas de la sonda de eco ICMP que no dependen del sistema: qué peticiones se admiten,
// cuánto se espera la respuesta y qué palabra de resultado da cada mensaje ICMP.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "plataforma/red.h"

namespace trovak {

// Espera de una respuesta de eco cuando el contexto no pone un plazo más corto.
inline constexpr std::chrono::milliseconds kEsperaEcoV2{700};
// TTL que lleva la petición cuando no se pide ninguno.
inline constexpr int kTTLPorOmisionV2 = 128;

// La petición se puede hacer: IPv4 (4 bytes o 16 mapeada), carga de 1 a 1472 bytes y
// TTL de 0 a 20.
bool peticionICMPValidaV2(const DireccionIP& ip, int ttl, int carga);

// Espera en ms enteros (redondeada hacia arriba): 700 ms, o lo que queda hasta el plazo
// cuando es menos. 0 cuando ya no queda nada (la sonda da entonces "cancelado").
std::int64_t esperaEcoMsV2(std::optional<std::chrono::nanoseconds> restante);

// Palabra de resultado de un mensaje de error ICMP (tipo y código) que responde a nuestro
// eco: 11 → "ttl_expirado"; 3/4 → "demasiado_grande"; 3 con red o host inalcanzable →
// "inalcanzable"; 3 con otro código y 12 → "error". Otros tipos no responden al eco: nada.
std::optional<std::string> palabraErrorICMPV2(int tipo, int codigo);

// Ida y vuelta en ms enteros (truncados), como los da el servicio de eco.
double rttEnterosMsV2(std::chrono::nanoseconds transcurrido);

}  // namespace trovak
