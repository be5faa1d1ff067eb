// Forma JSON del informe de red: claves en el orden del formato, null en los valores que
// pueden faltar, claves omitidas donde el formato lo dice, listas vacías como [] y el mapa
// de destinos con sus claves en orden de bytes ({} si está vacío). Los instantes se
// escriben en UTC.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "red/decodificar.h"
#include "red/reporte.h"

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

// Lectura con las reglas de decodificar.h (claves desconocidas rechazadas, claves que
// faltan a cero, enteros sin fracción ni exponente).
ResultadoJSON decodificar(FuenteJSON& f, Estadisticas& e);
ResultadoJSON decodificar(FuenteJSON& f, ParametrosV2& p);
ResultadoJSON decodificar(FuenteJSON& f, PingV2& p);
ResultadoJSON decodificar(FuenteJSON& f, GatewayV2& g);
ResultadoJSON decodificar(FuenteJSON& f, RedV2& r);
ResultadoJSON decodificar(FuenteJSON& f, MuestraV2& m);
ResultadoJSON decodificar(FuenteJSON& f, CicloV2& c);
ResultadoJSON decodificar(FuenteJSON& f, SaltoRutaV2& s);
ResultadoJSON decodificar(FuenteJSON& f, RutaV2& r);
ResultadoJSON decodificar(FuenteJSON& f, SondaMTUV2& s);
ResultadoJSON decodificar(FuenteJSON& f, MTUV2& m);
ResultadoJSON decodificar(FuenteJSON& f, RelojV2& r);
ResultadoJSON decodificar(FuenteJSON& f, ResumenDestinoV2& r);
ResultadoJSON decodificar(FuenteJSON& f, DiagnosticoV2& d);
ResultadoJSON decodificar(FuenteJSON& f, ReporteV2& r);

// Lee un informe de un texto que debe contener exactamente un documento JSON.
std::variant<ReporteV2, ErrorJSON> leerReporte(std::string_view texto);

}  // namespace trovak
