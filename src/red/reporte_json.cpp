#include "red/reporte_json.h"

#include "comun/descripcion_json.h"

namespace trovak {

std::string reporteV2AJSON(const ReporteV2& r) {
  // Un ciclo completo ocupa unos 3 KB; reservar de una vez evita copiar el texto al crecer.
  std::size_t muestras = 0;
  for (const CicloV2& c : r.Ciclos) muestras += c.Muestras.size() + c.Red.Gateway.Muestras.size();
  return textoJSON(r, 8192 + 700 * r.Ciclos.size() + 520 * muestras + 1024 * r.Rutas.size());
}

std::variant<ReporteV2, ErrorJSON> leerReporte(std::string_view texto) {
  ReporteV2 r;
  LecturaJSON lectura = leerDocumentoJSON(texto, r);
  if (lectura.Error) return std::move(*lectura.Error);
  if (lectura.Sobrante) return ErrorJSON{"", "hay contenido después del documento JSON"};
  return r;
}

}  // namespace trovak
