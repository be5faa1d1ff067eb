// Aceptación del informe que entrega el navegador privado al terminar una medición de
// ingreso: la forma estricta, la validación del informe de vistas y las reglas propias de
// una corrida de ingreso (sesión, enlace, corrida nueva, ventana de tiempo, etiquetas).
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <variant>

#include "comun/tiempo.h"
#include "ingreso/reporte_vistas.h"

namespace trovak {

// Único texto de rechazo del informe, diga lo que diga la regla que falló.
inline constexpr std::string_view kErrInformeIngreso =
    "el navegador no devolvió un informe válido y consentido";

// Bytes que se guardan como mucho de la salida del navegador.
inline constexpr std::size_t kMaxSalidaIngreso = 8'388'608;

// Las 13 vistas que admite un informe de ingreso: vistasV21 sin pacientes ni historias_filtros.
inline constexpr std::array<std::string_view, 13> vistasOnce = {
    "desconocida", "inicio",        "ingreso",           "seleccion_optica", "dashboard",
    "ordenes",     "facturas",      "referencias",       "caja_saldos",      "caja_catalogo",
    "caja_filtro", "reportes_pago", "config_ocupaciones"};

// Lo que la corrida esperaba del informe.
struct EsperadoIngreso {
  std::string_view Sesion;         // código de sesión con que se arrancó el navegador
  std::string_view Enlace;         // tipo de enlace declarado
  std::string_view CorridaPrevia;  // corrida del informe que había antes del inicio (o vacío)
  Tiempo Inicio;                   // instante del inicio de la corrida
  Tiempo Fin;                      // instante en que el navegador terminó
};

// Lee y acepta el informe de los bytes `datos`, o el error kErrInformeIngreso.
Resultado<ReporteVistasV21> leerReporteOnce(std::string_view datos, const EsperadoIngreso& esperado);

// Reglas propias de una corrida de ingreso sobre un informe ya validado: a lo sumo
// 600,002 s de ventana, vistas de vistasOnce, peticiones con primera respuesta y sin
// duración, y como mucho un "login_post" que sea un POST de documento en la vista ingreso.
bool metricasValidasOnce(const ReporteVistasV21& reporte);

// Copia que no comparte nada con el informe original (nada si no hay informe).
std::optional<ReporteVistasV21> copiaReporteOnce(const std::optional<ReporteVistasV21>& reporte);

}  // namespace trovak
