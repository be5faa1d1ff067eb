// Validación única de un informe de vistas antes de usarlo, y la prueba de ventana de sus
// elementos.
#pragma once

#include <optional>
#include <string_view>

#include "comun/tiempo.h"
#include "ingreso/reporte_vistas.h"

namespace trovak {

inline constexpr std::string_view kErrInformeVistas =
    "informe pasivo QUELMAR 2.1 inválido o fuera de límites";

// True cuando `inicio` y `fin` cumplen la regla de fechas, fin no es anterior a inicio, y el
// elemento cae dentro de [desde, hasta] (extremos incluidos).
bool ventanaVistaV21(const Tiempo& inicio, const Tiempo& fin, const Tiempo& desde, const Tiempo& hasta);

// Comprueba el informe entero; cualquier regla incumplida da el mismo error, sin decir cuál.
// No repara ni descarta nada: un elemento malo rechaza el informe.
Resultado<> validarVistasV21(const ReporteVistasV21& reporte);

}  // namespace trovak
