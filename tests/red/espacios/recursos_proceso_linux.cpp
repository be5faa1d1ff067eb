/*
 * Answers both figures from a fresh getrusage snapshot of the whole process.
 */
#include <sys/resource.h>

#include "recursos_proceso.h"

namespace trovak::pruebas {

std::int64_t cpuProcesoMicros() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1'000'000LL + u.ru_utime.tv_usec + u.ru_stime.tv_usec;
}

long picoResidenteKB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  // Linux already gives ru_maxrss in KiB, so no scaling.
  return u.ru_maxrss;
}

}  // namespace trovak::pruebas
