// Informe de vistas válido de las pruebas y atajos para armar variantes.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "../apoyo/archivos.h"
#include "../apoyo/json_prueba.h"
#include "comun/tiempo.h"
#include "ingreso/lector_json.h"
#include "ingreso/reporte_vistas.h"

namespace trovak::prueba {

// El informe de tests/fixturas/ingreso/reporte_valido.json, leído con el lector estricto.
inline ReporteVistasV21 reporteValido() {
  ReporteVistasV21 r;
  const auto lectura = leerDocumentoJSONEstricto(leerFixtura("ingreso/reporte_valido.json"), r);
  EXPECT_TRUE(lectura.ok()) << lectura.error().Texto;
  return r;
}

// Informe válido sin elementos, con ventana [desde, hasta].
inline ReporteVistasV21 reporteVacio(const char* desde = "2025-03-04T10:00:00Z",
                                     const char* hasta = "2025-03-04T10:20:00Z") {
  ReporteVistasV21 r;
  r.Esquema = "quelmar/vista/1";
  r.Sesion = "0123456789abcdef01234567";
  r.Corrida = "89abcdef0123456789abcdef";
  r.InicioUTC = t(desde);
  r.FinUTC = t(hasta);
  r.Estado = "vencido";
  r.EnlaceDeclarado = "cable";
  r.ConsentimientoExportacion = true;
  r.ExportadoUTC = r.FinUTC;
  return r;
}

inline PeticionVistaV21 peticion(const char* paso, const char* vista, const char* tipo, const char* inicio,
                                 std::optional<double> duracion,
                                 std::optional<double> primera = std::nullopt) {
  PeticionVistaV21 p;
  p.Paso = paso;
  p.Vista = vista;
  p.Metodo = "GET";
  p.Tipo = tipo;
  p.InicioUTC = t(inicio);
  p.FinUTC = p.InicioUTC.mas(30'000'000'000);  // 30 s: deja margen a los tiempos de prueba
  p.DuracionMs = duracion;
  p.PrimeraRespuestaMs = primera;
  return p;
}

inline NavegacionV21 navegacion(const char* vista, const char* inicio, std::optional<double> load) {
  NavegacionV21 n;
  n.Vista = vista;
  n.InicioUTC = t(inicio);
  n.FinUTC = n.InicioUTC.mas(30'000'000'000);
  n.LoadMs = load;
  return n;
}

}  // namespace trovak::prueba
