// Códigos aleatorios en hexadecimal en minúsculas, de la fuente criptográfica del sistema.
#pragma once

#include <cstddef>
#include <string>

namespace trovak {

// `bytes` bytes aleatorios escritos como 2·`bytes` dígitos hexadecimales en minúsculas
// (nibble alto primero). Sin azar el programa no puede seguir: si la fuente falla, aborta.
std::string hexAleatorio(std::size_t bytes);

// Token de acceso: 18 bytes → 36 caracteres.
inline std::string tokenAleatorio() { return hexAleatorio(18); }

// Bytes → hexadecimal en minúsculas.
std::string aHex(const unsigned char* datos, std::size_t n);

}  // namespace trovak
