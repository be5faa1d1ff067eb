// Comparación descriptiva de dos informes de vistas de un mismo caso, uno declarado por
// cable y otro por Wi-Fi: medianas de load, TTFB y AJAX identificado, y su diferencia.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "comun/http_mensajes.h"
#include "ingreso/reporte_vistas.h"

namespace trovak {

class EscritorJSON;

// Una medida comparada.
struct DiferenciaVistaV21 {
  std::string Vista;
  std::string Medida;  // "load", "ttfb" o "ajax_duracion"
  std::string Paso;    // solo en "ajax_duracion" (se omite vacío)
  std::string Metodo;  // solo en "ajax_duracion" (se omite vacío)
  double CableMs = 0;
  double WifiMs = 0;
  double DeltaMs = 0;  // wifi − cable, a dos decimales
  std::int64_t MuestrasCable = 0;
  std::int64_t MuestrasWifi = 0;
};

struct ComparacionVistasV21 {
  std::string Sesion;
  std::vector<DiferenciaVistaV21> Vistas;  // nunca vacía
  std::string Nota;
};

std::variant<ComparacionVistasV21, Error> compararVistasV21(const ReporteVistasV21& a,
                                                            const ReporteVistasV21& b);

void escribirComparacionVistas(EscritorJSON& escritor, const ComparacionVistasV21& comparacion);

// Cuerpo de POST /api/v21/comparar: {"a": informe, "b": informe}.
struct CuerpoCompararVistas {
  ReporteVistasV21 A;
  ReporteVistasV21 B;
};

template <class V>
void describir(V& v, CuerpoCompararVistas& c) {
  v("a", c.A);
  v("b", c.B);
}

}  // namespace trovak
