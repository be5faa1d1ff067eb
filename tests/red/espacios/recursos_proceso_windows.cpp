// clang-format off
#include <windows.h>
#include <psapi.h>
// clang-format on

#include "recursos_proceso.h"

namespace trovak::pruebas {

namespace {
std::int64_t micros(const FILETIME& f) {
  // The two 32-bit halves must be joined before dividing: 25 ticks give 2 µs, the remainder being
  // dropped.
  ULARGE_INTEGER v;
  v.LowPart = f.dwLowDateTime;
  v.HighPart = f.dwHighDateTime;
  return static_cast<std::int64_t>(v.QuadPart / 10);  // unidades de 100 ns
}
}  // namespace

std::int64_t cpuProcesoMicros() {
  // GetProcessTimes fills all four, though only kernel and user are durations to add.
  FILETIME creado, salida, nucleo, usuario;
  if (!::GetProcessTimes(::GetCurrentProcess(), &creado, &salida, &nucleo, &usuario)) return 0;
  return micros(nucleo) + micros(usuario);
}

long picoResidenteKB() {
  PROCESS_MEMORY_COUNTERS c{};
  if (!::GetProcessMemoryInfo(::GetCurrentProcess(), &c, sizeof c)) return 0;
  // Bytes to KiB, to match the Linux unit: 5,242,880 gives 5120.
  return static_cast<long>(c.PeakWorkingSetSize / 1024);
}

}  // namespace trovak::pruebas
