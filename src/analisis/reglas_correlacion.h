// Reglas compartidas por las lecturas de archivos y códigos que se cruzan con datos del
// servidor: la de fechas y la de códigos de sesión y de corrida.
#pragma once

#include <string_view>

#include "comun/tiempo.h"

namespace trovak {

// Una fecha de archivo vale si está fijada (no es el instante cero), su año (en su propio
// desfase) va de 2000 a 2100 y se escribió en UTC (desfase cero, con Z o +00:00).
bool fechaCorrelacionV2(const Tiempo& t);

// Un código de sesión o de corrida: exactamente 24 caracteres de 0-9 y a-f (sin mayúsculas).
bool codigoValidoCorrelacionV2(std::string_view codigo);

}  // namespace trovak
