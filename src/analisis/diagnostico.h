// Resúmenes por destino y modo de los ciclos de una corrida de red, prueba de muestra
// anómala y diagnóstico en lenguaje llano del tramo del camino donde más probablemente
// está una demora. Funciones puras: se recalculan en cada petición sobre una copia.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "red/reporte.h"

namespace trovak {

// Una muestra cancelada ("cancelado" o "cancelada" en fase_error) no cuenta para nada.
bool muestraCancelada(const MuestraV2& m);

// Muestra anómala: fallida, o con TCP, TLS, DNS o espera ≥ 500 ms, o primer byte ≥ 1000 ms.
// Las canceladas nunca lo son.
bool anomalaV2(const MuestraV2& m);

// Resumen por clave "destino/modo" de las muestras no canceladas de todos los ciclos.
std::map<std::string, ResumenDestinoV2> resumirDestinosV2(const std::vector<CicloV2>& ciclos);

// Diagnóstico completo, con los resúmenes de resumirDestinosV2 en `Destinos`.
DiagnosticoV2 diagnosticarV2(const std::vector<CicloV2>& ciclos);

}  // namespace trovak
