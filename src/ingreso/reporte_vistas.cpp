/*
 * Turns a views report into JSON text using the field descriptions declared in its header.
 */
#include "ingreso/reporte_vistas.h"

namespace trovak {

std::string reporteVistasJSON(const ReporteVistasV21& reporte) { return textoJSON(reporte); }

}  // namespace trovak
