/*
 * Both decisions here set cerrando_ only after their checks pass under mu_.
 */
#include "app/ciclo.h"

namespace trovak {

bool CicloVida::pedirSalida() {
  Cerrojo l(mu_);
  if (motores_.OcupadoIngreso()) return false;
  cerrando_ = true;
  return true;
}

bool CicloVida::decidirCierrePorInactividad(const std::function<bool()>& inactivo) {
  // This first pass avoids taking mu_ while the program is in use.
  if (!libre(inactivo)) return false;
  Cerrojo l(mu_);
  if (!libre(inactivo)) return false;
  cerrando_ = true;
  return true;
}

}  // namespace trovak
