// Informe de ingreso válido para una corrida de ingreso, y atajos de las pruebas del motor.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "comun/json_escritor.h"
#include "ingreso/motor_once.h"
#include "reporte_prueba.h"

namespace trovak::prueba {

inline constexpr const char* kSesion = "0123456789abcdef01234567";
inline constexpr const char* kCorrida = "89abcdef0123456789abcdef";

// Informe de ingreso válido: un "login_post" (POST de documento en la vista ingreso), un
// AJAX de arranque y una navegación del dashboard, todos dentro de [inicio, fin].
inline ReporteVistasV21 informeIngreso(const std::string& sesion, const std::string& enlace,
                                       const Tiempo& inicio, const Tiempo& fin,
                                       const std::string& corrida = kCorrida) {
  ReporteVistasV21 r;
  r.Esquema = "quelmar/vista/1";
  r.Sesion = sesion;
  r.Corrida = corrida;
  r.InicioUTC = inicio;
  r.FinUTC = fin;
  r.Estado = "detenido";
  r.EnlaceDeclarado = enlace;
  r.ConsentimientoExportacion = true;
  r.ExportadoUTC = fin;
  PeticionVistaV21 envio;
  envio.Paso = "login_post";
  envio.Vista = "ingreso";
  envio.Metodo = "POST";
  envio.Tipo = "main_frame";
  envio.InicioUTC = inicio;
  envio.FinUTC = fin;
  envio.PrimeraRespuestaMs = 1;
  envio.HTTPStatus = 302;
  envio.Redireccion = true;
  PeticionVistaV21 ajax = envio;
  ajax.Paso = "ajax_arranque";
  ajax.Vista = "inicio";
  ajax.Metodo = "GET";
  ajax.Tipo = "xmlhttprequest";
  ajax.HTTPStatus = 200;
  ajax.Redireccion = false;
  r.Peticiones = {envio, ajax};
  NavegacionV21 n;
  n.Vista = "dashboard";
  n.InicioUTC = inicio;
  n.FinUTC = fin;
  r.Navegaciones = {n};
  return r;
}

inline std::string textoInforme(const ReporteVistasV21& r) { return reporteVistasJSON(r); }

inline BytesPrivados bytes(std::string_view s) { return BytesPrivados(s.begin(), s.end()); }

inline bool esperarHasta(const std::function<bool()>& cond,
                         std::chrono::milliseconds limite = std::chrono::seconds(10)) {
  const auto fin = std::chrono::steady_clock::now() + limite;
  while (!cond()) {
    if (std::chrono::steady_clock::now() > fin) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace trovak::prueba
