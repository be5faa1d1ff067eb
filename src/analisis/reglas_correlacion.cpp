/*
 * Two stateless checks that answer false for a date or a code outside the accepted form.
 */
#include "analisis/reglas_correlacion.h"

namespace trovak {

bool fechaCorrelacionV2(const Tiempo& t) {
  if (t.esCero() || t.desfase != 0) return false;
  // The offset is already known to be zero, so the UTC year is also the date's own year.
  const int anio = civilUTC(t).Anio;
  return anio >= 2000 && anio <= 2100;
}

bool codigoValidoCorrelacionV2(std::string_view codigo) {
  if (codigo.size() != 24) return false;
  for (const char c : codigo) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace trovak
