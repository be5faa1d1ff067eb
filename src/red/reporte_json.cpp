/*
 * Turns a network report into JSON text and back, with the keys taken from the record
 * descriptions.
 */
#include "red/reporte_json.h"

#include "comun/descripcion_json.h"

namespace trovak {

// Ten cycles, each with 8 samples and 4 gateway echoes, and no routes reserve 8192 + 7000 + 62400
// = 77592 bytes.
std::size_t reservaJSON(const ReporteV2& r) {
  std::size_t muestras = 0;
  for (const CicloV2& c : r.Ciclos) muestras += c.Muestras.size() + c.Red.Gateway.Muestras.size();
  return 8192 + 700 * r.Ciclos.size() + 520 * muestras + 1024 * r.Rutas.size();
}

std::string reporteRedJSON(const ReporteV2& r) { return textoJSON(r, reservaJSON(r)); }

Resultado<ReporteV2> leerReporte(std::string_view texto) {
  ReporteV2 r;
  Resultado<LeidoJSON> lectura = leerDocumentoJSON(texto, r);
  // On failure the partly filled report is dropped.
  if (!lectura) return std::move(lectura).error();
  if (lectura->Sobrante) return Error{"hay contenido después del documento JSON"};
  return r;
}

}  // namespace trovak
