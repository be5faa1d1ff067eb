// Comprobación de un informe de red que llega de fuera (un archivo exportado que el
// usuario entregó a soporte): solo se acepta una exportación consentida, completa, de
// este mismo formato y con tiempos, códigos, destinos y valores plausibles.
#pragma once

#include <optional>
#include <string_view>

#include "red/reporte.h"

namespace trovak {

// El único texto de error de la comprobación: nunca dice qué regla falló.
inline constexpr std::string_view kErrImportado = "archivo QUELMAR 2 no válido o fuera de límites";

// Código de sesión o de corrida de un archivo importado: 24 caracteres hexadecimales, en
// minúsculas o mayúsculas.
bool codigoValidoV2(std::string_view codigo);

// Valor de fase de un archivo importado: presente, finito y de 0 a 600000 ms.
bool msImportadoValido(double ms);

// Sin valor si el informe pasa todas las reglas; si no, kErrImportado.
Resultado<> validarImportadoV2(const ReporteV2& r);

}  // namespace trovak
