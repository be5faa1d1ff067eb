/*
 * Serialises a view report through textoJSON, using its describir field list.
 */
#include "ingreso/reporte_vistas.h"

namespace trovak {

std::string reporteVistasV21JSON(const ReporteVistasV21& reporte) { return textoJSON(reporte); }

}  // namespace trovak
