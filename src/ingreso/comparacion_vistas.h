// Comparación descriptiva de dos informes de vistas de un mismo caso, uno declarado por
// cable y otro por Wi-Fi: medianas de load, TTFB y AJAX identificado, y su diferencia.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "comun/error.h"
#include "ingreso/reporte_vistas.h"

namespace trovak {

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

Resultado<ComparacionVistasV21> compararVistasV21(const ReporteVistasV21& a, const ReporteVistasV21& b);

void describir(auto& v, RegistroDe<DiferenciaVistaV21> auto& d) {
  v("vista", d.Vista);
  v("medida", d.Medida);
  v("paso", d.Paso, kOmitirVacio);
  v("metodo", d.Metodo, kOmitirVacio);
  v("cable_ms", d.CableMs);
  v("wifi_ms", d.WifiMs);
  v("delta_ms", d.DeltaMs);
  v("muestras_cable", d.MuestrasCable);
  v("muestras_wifi", d.MuestrasWifi);
}

void describir(auto& v, RegistroDe<ComparacionVistasV21> auto& c) {
  v("sesion", c.Sesion);
  v("vistas", c.Vistas);
  v("nota", c.Nota);
}

// Cuerpo de POST /api/v21/comparar: {"a": informe, "b": informe}.
struct CuerpoCompararVistas {
  ReporteVistasV21 A;
  ReporteVistasV21 B;
};

void describir(auto& v, RegistroDe<CuerpoCompararVistas> auto& c) {
  v("a", c.A);
  v("b", c.B);
}

}  // namespace trovak
