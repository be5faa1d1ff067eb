// Forma JSON del informe de red: claves en el orden del formato, null en los valores que
// pueden faltar, claves omitidas donde el formato lo dice, listas vacías como [] y el mapa
// de destinos con sus claves en orden de bytes ({} si está vacío). Los instantes se
// escriben en UTC.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "red/decodificar_v2.h"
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

// Lectura con las reglas de decodificar_v2.h (claves desconocidas rechazadas, claves que
// faltan a cero, enteros sin fracción ni exponente).
ResultadoJSON decodificar(const ValorJSON& v, Estadisticas& e);
ResultadoJSON decodificar(const ValorJSON& v, ParametrosV2& p);
ResultadoJSON decodificar(const ValorJSON& v, PingV2& p);
ResultadoJSON decodificar(const ValorJSON& v, GatewayV2& g);
ResultadoJSON decodificar(const ValorJSON& v, RedV2& r);
ResultadoJSON decodificar(const ValorJSON& v, MuestraV2& m);
ResultadoJSON decodificar(const ValorJSON& v, CicloV2& c);
ResultadoJSON decodificar(const ValorJSON& v, SaltoRutaV2& s);
ResultadoJSON decodificar(const ValorJSON& v, RutaV2& r);
ResultadoJSON decodificar(const ValorJSON& v, SondaMTUV2& s);
ResultadoJSON decodificar(const ValorJSON& v, MTUV2& m);
ResultadoJSON decodificar(const ValorJSON& v, RelojV2& r);
ResultadoJSON decodificar(const ValorJSON& v, ResumenDestinoV2& r);
ResultadoJSON decodificar(const ValorJSON& v, DiagnosticoV2& d);
ResultadoJSON decodificar(const ValorJSON& v, ReporteV2& r);

// Lee un informe de un texto que debe contener exactamente un documento JSON.
std::variant<ReporteV2, ErrorJSON> leerReporteV2(std::string_view texto);

}  // namespace trovak
