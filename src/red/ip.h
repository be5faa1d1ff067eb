// Reglas sobre direcciones IPv4 de las sondas de red: forma IPv4, unicast global y pública.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "plataforma/red.h"

namespace trovak {

// IPv4 unicast global y no de bucle local: ni sin especificar, ni difusión, ni 127/8,
// ni multidifusión, ni enlace local. Las privadas sí lo son.
bool ipv4UnicastGlobal(const DireccionIP& ip);

// IPv4 pública: unicast global, fuera de los rangos privados, compartidos, de
// documentación, de pruebas de rendimiento y de todo lo que va de 224.0.0.0 en adelante.
bool ipv4PublicaV2(const DireccionIP& ip);

// Lee "a.b.c.d" en 4 bytes; nada si no es una IPv4 en notación decimal con puntos.
std::optional<DireccionIP> leerIPv4(std::string_view texto);
// Escribe una dirección IPv4 como "a.b.c.d" (vacío si no es IPv4).
std::string textoIPv4(const DireccionIP& ip);

}  // namespace trovak
