// El resultado del guion de rendimiento tal como lo devuelve la página (texto de fuera: la
// página del ERP puede alterar lo que el guion mide). Una muestra aceptada respeta sus topes.
#include <cmath>
#include <cstdlib>

#include "comun_fuzz.h"
#include "rendimiento.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t n) {
  using namespace trovak::browser22;
  const auto m = ParsePerf(trovak::fuzz::comoTexto(datos, n), 3000);
  if (!m) return 0;
  if (m->Recursos < 0 || m->Recursos > 3000) std::abort();
  if (m->RecursosEstadoObservable > m->Recursos || m->HTTPErroresRecursos > m->RecursosEstadoObservable ||
      m->AjaxRecursos > m->Recursos)
    std::abort();
  for (const auto& v : {m->DNSMs, m->TCPMs, m->TLSMs, m->TTFBMs, m->DOMMs, m->LoadMs, m->QuietudMs,
                        m->RecursoMasLentoMs, m->AjaxMaxMs, m->ServerTimingMs})
    if (v && !std::isfinite(*v)) std::abort();
  return 0;
}
