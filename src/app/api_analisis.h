// Manejadores de las rutas de análisis: leen el cuerpo con el lector de su familia, calculan
// y escriben el resultado. Un cuerpo ilegible o un cálculo que falla dan 400 con su texto.
#pragma once

#include "comun/http_mensajes.h"

namespace trovak {

// POST /api/v2/correlacion: cuerpo {"reporte": informe, "csv": texto}.
Respuesta apiV2Correlacion(const Peticion& p);
// POST /api/v2/comparacion: cuerpo {"a": informe, "b": informe}.
Respuesta apiV2Comparacion(const Peticion& p);
// POST /api/v21/analizar: {"reporte": informe} → {"analisis": …, "reporte": el informe leído}.
Respuesta apiV21Analizar(const Peticion& p);
// POST /api/v21/comparar: {"a": informe, "b": informe}.
Respuesta apiV21Comparar(const Peticion& p);
// POST /api/v21/correlacion: {"reporte": informe, "csv": texto}.
Respuesta apiV21Correlacion(const Peticion& p);
// POST /api/v21/correlacion-fpm: {"reporte": informe, "csv": texto}.
Respuesta apiV21CorrelacionFPM(const Peticion& p);

}  // namespace trovak
