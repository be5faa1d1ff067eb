// Manejadores de las rutas de análisis: reciben el cuerpo ya leído por el lector de su
// familia (la fila de la ruta da el lector y el límite), calculan y escriben el resultado. Un
// cálculo que falla se contesta con su error.
#pragma once

#include "analisis/comparacion.h"
#include "analisis/correlacion.h"
#include "app/http_mensajes.h"
#include "correlacion/correlacion_vistas.h"
#include "ingreso/analisis_vistas.h"
#include "ingreso/comparacion_vistas.h"

namespace trovak {

// POST /api/v2/correlacion: cuerpo {"reporte": informe, "csv": texto}.
Respuesta apiV2Correlacion(const CuerpoCorrelacionRed& c);
// POST /api/v2/comparacion: cuerpo {"a": informe, "b": informe}.
Respuesta apiV2Comparacion(const CuerpoComparacionRed& c);
// POST /api/v21/analizar: {"reporte": informe} → {"analisis": …, "reporte": el informe leído}.
Respuesta apiV21Analizar(const CuerpoAnalizarVistas& c);
// POST /api/v21/comparar: {"a": informe, "b": informe}.
Respuesta apiV21Comparar(const CuerpoCompararVistas& c);
// POST /api/v21/correlacion: {"reporte": informe, "csv": texto}.
Respuesta apiV21Correlacion(const CuerpoCorrelacionVistas& c);
// POST /api/v21/correlacion-fpm: {"reporte": informe, "csv": texto}.
Respuesta apiV21CorrelacionFPM(const CuerpoCorrelacionVistas& c);

}  // namespace trovak
