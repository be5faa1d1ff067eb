// CPU y memoria del propio proceso para las cifras de muestra_http_prueba (--recursos). Cada
// sistema tiene su archivo (recursos_proceso_linux.cpp, recursos_proceso_windows.cpp).
#pragma once

#include <cstdint>

namespace trovak::pruebas {

// Microsegundos de CPU (usuario y sistema) del proceso hasta ahora.
std::int64_t cpuProcesoMicros();
// Pico de memoria residente del proceso, en KiB.
long picoResidenteKB();

}  // namespace trovak::pruebas
