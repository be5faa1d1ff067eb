// Forma JSON del informe de red: claves en el orden del formato, null en los valores que
// pueden faltar, claves omitidas donde el formato lo dice, listas vacías como [] y el mapa
// de destinos con sus claves en orden de bytes ({} si está vacío). Los instantes se
// escriben en UTC.
#pragma once

#include <string>

#include "red/reporte_v2.h"

namespace trovak {

class EscritorJSON;

void escribirJSON(EscritorJSON& w, const ParametrosV2& p);
void escribirJSON(EscritorJSON& w, const PingV2& p);
void escribirJSON(EscritorJSON& w, const GatewayV2& g);
void escribirJSON(EscritorJSON& w, const RedV2& r);
void escribirJSON(EscritorJSON& w, const MuestraV2& m);
void escribirJSON(EscritorJSON& w, const CicloV2& c);
void escribirJSON(EscritorJSON& w, const SaltoRutaV2& s);
void escribirJSON(EscritorJSON& w, const RutaV2& r);
void escribirJSON(EscritorJSON& w, const SondaMTUV2& s);
void escribirJSON(EscritorJSON& w, const MTUV2& m);
void escribirJSON(EscritorJSON& w, const RelojV2& r);
void escribirJSON(EscritorJSON& w, const ResumenDestinoV2& r);
void escribirJSON(EscritorJSON& w, const DiagnosticoV2& d);
void escribirJSON(EscritorJSON& w, const ReporteV2& r);

// El informe completo como texto JSON compacto.
std::string reporteV2AJSON(const ReporteV2& r);

}  // namespace trovak
