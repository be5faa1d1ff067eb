// Forma JSON del informe de red, la que da la descripción de sus registros (reporte.h):
// claves en el orden del formato, null en los valores que pueden faltar, claves omitidas
// donde el formato lo dice, listas vacías como [] y el mapa de destinos con sus claves en
// orden de bytes ({} si está vacío). Los instantes se escriben en UTC. Cada registro se
// escribe con escribirJSON (comun/descripcion_json.h) y se lee con decodificar
// (red/decodificar.h: claves desconocidas rechazadas, claves que faltan a cero, enteros
// sin fracción ni exponente).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "comun/error.h"
#include "red/decodificar.h"
#include "red/reporte.h"

namespace trovak {

// Bytes que conviene reservar para escribir el informe de una vez (un ciclo completo ocupa
// unos 3 KB): así el texto no se copia al crecer.
std::size_t reservaJSON(const ReporteV2& r);

// El informe completo como texto JSON compacto.
std::string reporteRedJSON(const ReporteV2& r);

// Lee un informe de un texto que debe contener exactamente un documento JSON; el error
// lleva la ruta del valor que falló y su motivo.
Resultado<ReporteV2> leerReporte(std::string_view texto);

}  // namespace trovak
