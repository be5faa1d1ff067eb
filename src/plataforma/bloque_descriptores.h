// Bloque con que el arranque del C runtime de Windows (msvcrt y UCRT) entrega a un programa
// hijo sus descriptores heredados, en STARTUPINFO.lpReserved2 y cbReserved2. Es una función
// pura sobre números, sin tipos de Windows, para probarla en cualquier sistema.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace trovak::plataforma {

// Banderas de un descriptor en el bloque: abierto (FOPEN) y tubería (FPIPE).
inline constexpr std::uint8_t kDescriptorAbierto = 0x01;
inline constexpr std::uint8_t kDescriptorTubo = 0x08;
// Manejador de un descriptor sin usar (INVALID_HANDLE_VALUE en 64 bits).
inline constexpr std::uint64_t kManejadorVacio = ~std::uint64_t{0};

// Bloque para los descriptores 0 a n-1 del hijo: un entero de 32 bits con n, n bytes de
// banderas y n manejadores de 64 bits, seguidos y sin alineación, todo en little-endian. Cada
// posición con valor es una tubería abierta con ese manejador; una sin valor queda sin usar
// (banderas 0, manejador vacío), y si es 0, 1 o 2 el C runtime del hijo toma el manejador
// estándar de STARTUPINFO. nullopt si no cabe en los 16 bits de cbReserved2; vacío si n es 0.
std::optional<std::vector<unsigned char>> bloqueDescriptoresHeredados(
    std::span<const std::optional<std::uint64_t>> tubos);

}  // namespace trovak::plataforma
