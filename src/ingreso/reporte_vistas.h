// Informe de vistas de un ingreso observado en el navegador privado: sus dos registros de
// elementos, los conjuntos fijos de etiquetas y las reglas de escritura.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "comun/descripcion_json.h"
#include "comun/error.h"
#include "comun/tiempo.h"

namespace trovak {

inline constexpr std::string_view kEsquemaVistas = "quelmar/vista/1";

// Una petición observada (documento principal o AJAX).
struct PeticionVistaV21 {
  std::string Paso;                          // etiqueta de paso (pasosV21 o vistasTrabajoV21)
  std::string Vista;                         // etiqueta de vista (vistasV21)
  std::string Metodo;                        // "GET", "POST", "HEAD" u "OTHER"
  std::string Tipo;                          // "main_frame" o "xmlhttprequest"
  Tiempo InicioUTC;                          // inicio de la petición
  Tiempo FinUTC;                             // cuando se vio la respuesta
  std::optional<double> PrimeraRespuestaMs;  // del inicio a la primera respuesta
  std::optional<double> DuracionMs;          // del inicio al fin de la respuesta
  std::optional<std::int64_t> HTTPStatus;    // estado HTTP, 100..599
  bool Redireccion = false;                  // la respuesta fue una redirección
  bool Fallo = false;                        // falló sin respuesta HTTP (transporte)
  friend bool operator==(const PeticionVistaV21&, const PeticionVistaV21&) = default;
};

// Resumen de tiempos de navegación de una carga completa de página, en ms.
struct NavegacionV21 {
  std::string Vista;                                     // etiqueta de vista (vistasV21)
  Tiempo InicioUTC;                                      // inicio de la carga
  Tiempo FinUTC;                                         // cuando se tomó el resumen
  std::optional<double> DNSMs;                           // resolución de nombre
  std::optional<double> TCPMs;                           // establecimiento de la conexión
  std::optional<double> TLSMs;                           // negociación TLS
  std::optional<double> TTFBMs;                          // hasta el primer byte del documento
  std::optional<double> DOMMs;                           // hasta el fin del evento de documento listo
  std::optional<double> LoadMs;                          // hasta el fin del evento load
  std::optional<double> QuietudMs;                       // quietud observada tras la carga
  std::int64_t Recursos = 0;                             // recursos contados, 0..3000
  std::optional<std::int64_t> RecursosEstadoObservable;  // con estado HTTP visible (se omite si nulo)
  bool RecursosLimitados = false;                        // la lista llegó a su tope (se omite si false)
  std::optional<std::int64_t> HTTPErroresRecursos;       // con estado ≥ 400 (se omite si nulo)
  std::int64_t BytesTransferidos = 0;                    // suma de tamaños transferidos
  std::int64_t BytesCodificados = 0;                     // suma de cuerpos codificados
  std::optional<std::string> RecursoMasLentoTipo;        // clase del recurso más lento
  std::optional<double> RecursoMasLentoMs;               // su duración
  std::int64_t AjaxRecursos = 0;                         // recursos AJAX entre `Recursos`
  std::optional<double> AjaxMaxMs;                       // el AJAX más largo
  std::optional<double> ServerTimingMs;                  // duración declarada por el servidor
  std::optional<std::string> ServerTimingTipo;           // "total", "server" o "app"
  friend bool operator==(const NavegacionV21&, const NavegacionV21&) = default;
};

// El informe de vistas.
struct ReporteVistasV21 {
  std::string Esquema;                     // "quelmar/vista/1"
  std::string Sesion;                      // código del caso de soporte
  std::string Corrida;                     // código de esta corrida, distinto de Sesion
  Tiempo InicioUTC;                        // inicio de la ventana de observación
  Tiempo FinUTC;                           // fin de la ventana, a lo sumo 30 min después
  std::string Estado;                      // "detenido" o "vencido"
  std::string EnlaceDeclarado;             // "cable", "wifi", "otro" o "desconocido"
  bool ConsentimientoExportacion = false;  // la persona autorizó guardar y exportar
  Tiempo ExportadoUTC;                     // cuando lo autorizó
  std::int64_t PedidosOmitidos = 0;        // peticiones vistas y no guardadas
  std::int64_t NavegacionesOmitidas = 0;   // cargas vistas y no guardadas
  std::int64_t PedidosIncompletos = 0;     // peticiones sin respuesta emparejada
  std::vector<PeticionVistaV21> Peticiones;
  std::vector<NavegacionV21> Navegaciones;
  friend bool operator==(const ReporteVistasV21&, const ReporteVistasV21&) = default;
};

// Límites de tamaño del informe.
inline constexpr std::size_t kMaxNavegaciones = 100;
inline constexpr std::size_t kMaxElementos = 4'000;

// Conjuntos fijos de etiquetas (pertenencia exacta, sensible a mayúsculas).
inline constexpr std::array<std::string_view, 15> vistasV21 = {
    "inicio",        "seleccion_optica", "ingreso",       "dashboard",          "ordenes",
    "facturas",      "referencias",      "pacientes",     "historias_filtros",  "caja_saldos",
    "caja_catalogo", "caja_filtro",      "reportes_pago", "config_ocupaciones", "desconocida"};
inline constexpr std::array<std::string_view, 11> pasosV21 = {
    "entrada_v4",  "login_pagina",  "optica_pagina",   "optica_post", "optica_auth",    "login_post",
    "inicio_menu", "ajax_arranque", "arranque_sesion", "ajax_otra",   "indexlogin_otro"};
inline constexpr std::array<std::string_view, 7> pasosIngresoV21 = {
    "entrada_v4", "login_pagina", "optica_pagina", "optica_post", "optica_auth", "login_post", "inicio_menu"};
inline constexpr std::array<std::string_view, 11> vistasTrabajoV21 = {
    "dashboard",   "ordenes",       "facturas",    "referencias",   "pacientes",         "historias_filtros",
    "caja_saldos", "caja_catalogo", "caja_filtro", "reportes_pago", "config_ocupaciones"};
// Métodos de una petición.
inline constexpr std::array<std::string_view, 4> metodoVistasV21 = {"GET", "POST", "HEAD", "OTHER"};

template <std::size_t N>
constexpr bool contiene(const std::array<std::string_view, N>& conjunto, std::string_view valor) {
  for (const auto& m : conjunto) {
    if (m == valor) return true;
  }
  return false;
}

// Claves JSON de cada registro, en el orden de sus tablas, para la escritura y la lectura
// estricta: nulos como null salvo recursos_estado_observable y http_errores_recursos
// (omitidas si nulas) y recursos_limitados (omitida si false); listas vacías como [];
// instantes en UTC con Z.
void describir(auto& v, RegistroDe<PeticionVistaV21> auto& p) {
  v("paso", p.Paso);
  v("vista", p.Vista);
  v("metodo", p.Metodo);
  v("tipo", p.Tipo);
  v("inicio_utc", p.InicioUTC);
  v("fin_utc", p.FinUTC);
  v("primera_respuesta_ms", p.PrimeraRespuestaMs);
  v("duracion_ms", p.DuracionMs);
  v("http_status", p.HTTPStatus);
  v("redireccion", p.Redireccion);
  v("fallo", p.Fallo);
}

void describir(auto& v, RegistroDe<NavegacionV21> auto& n) {
  v("vista", n.Vista);
  v("inicio_utc", n.InicioUTC);
  v("fin_utc", n.FinUTC);
  v("dns_ms", n.DNSMs);
  v("tcp_ms", n.TCPMs);
  v("tls_ms", n.TLSMs);
  v("ttfb_ms", n.TTFBMs);
  v("dom_ms", n.DOMMs);
  v("load_ms", n.LoadMs);
  v("quietud_ms", n.QuietudMs);
  v("recursos", n.Recursos);
  v("recursos_estado_observable", n.RecursosEstadoObservable, kOmitirVacio);
  v("recursos_limitados", n.RecursosLimitados, kOmitirVacio);
  v("http_errores_recursos", n.HTTPErroresRecursos, kOmitirVacio);
  v("bytes_transferidos", n.BytesTransferidos);
  v("bytes_codificados", n.BytesCodificados);
  v("recurso_mas_lento_tipo", n.RecursoMasLentoTipo);
  v("recurso_mas_lento_ms", n.RecursoMasLentoMs);
  v("ajax_recursos", n.AjaxRecursos);
  v("ajax_max_ms", n.AjaxMaxMs);
  v("server_timing_ms", n.ServerTimingMs);
  v("server_timing_tipo", n.ServerTimingTipo);
}

void describir(auto& v, RegistroDe<ReporteVistasV21> auto& r) {
  v("esquema", r.Esquema);
  v("sesion", r.Sesion);
  v("corrida", r.Corrida);
  v("inicio_utc", r.InicioUTC);
  v("fin_utc", r.FinUTC);
  v("estado", r.Estado);
  v("enlace_declarado", r.EnlaceDeclarado);
  v("consentimiento_exportacion", r.ConsentimientoExportacion);
  v("exportado_utc", r.ExportadoUTC);
  v("pedidos_omitidos", r.PedidosOmitidos);
  v("navegaciones_omitidas", r.NavegacionesOmitidas);
  v("pedidos_incompletos", r.PedidosIncompletos);
  // Un informe con más elementos que el límite nunca es válido: de una lista más larga se
  // guardan los primeros kMaxElementos + 1, suficientes para que la validación lo rechace.
  v("peticiones", r.Peticiones, Tope{kMaxElementos + 1});
  v("navegaciones", r.Navegaciones, Tope{kMaxElementos + 1});
}

// El informe como texto JSON compacto.
std::string reporteVistasJSON(const ReporteVistasV21& reporte);

}  // namespace trovak
