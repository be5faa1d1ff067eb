// Resumen descriptivo de un informe de vistas: por clave de petición y por vista, contadores
// y estadísticas de cada tiempo medido, el paso de ingreso y la vista de trabajo más lentos,
// textos de evidencia por vista y notas de cautela. No diagnostica nada.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "comun/error.h"
#include "comun/estadisticas.h"
#include "ingreso/reporte_vistas.h"

namespace trovak {

// Una clave de petición (paso, vista, método, tipo) con sus contadores y tiempos.
struct ResumenPasoV21 {
  std::string Paso;
  std::string Vista;
  std::string Metodo;
  std::string Tipo;
  std::int64_t Peticiones = 0;     // peticiones con esta clave
  std::int64_t Completas = 0;      // sin fallo, con duración y sin redirección
  std::int64_t Fallos = 0;         // con fallo de transporte
  std::int64_t Redirecciones = 0;  // redirigidas
  std::int64_t HTTP4xx5xx = 0;     // HTTP4xx + HTTP5xx
  std::int64_t HTTP4xx = 0;        // estado 400..499
  std::int64_t HTTP5xx = 0;        // estado 500 o más
  std::optional<Estadisticas> PrimeraRespuesta;
  std::optional<Estadisticas> Duracion;
};

// Una etiqueta de vista con lo observado en sus peticiones y navegaciones.
struct ResumenVistaV21 {
  std::string Vista;
  std::int64_t Navegaciones = 0;
  std::int64_t Peticiones = 0;
  std::int64_t Ajax = 0;  // peticiones "xmlhttprequest"
  std::int64_t Fallos = 0;
  std::int64_t HTTP4xx = 0;
  std::int64_t HTTP5xx = 0;
  std::int64_t Redirecciones = 0;
  std::int64_t RecursosEstadoObservable = 0;       // suma sobre las navegaciones
  std::int64_t NavegacionesRecursosLimitados = 0;  // navegaciones con la lista de recursos al tope
  std::int64_t HTTPErroresRecursos = 0;            // suma sobre las navegaciones
  std::optional<Estadisticas> DNS;
  std::optional<Estadisticas> TCP;
  std::optional<Estadisticas> TLS;
  std::optional<Estadisticas> TTFB;
  std::optional<Estadisticas> DOM;
  std::optional<Estadisticas> Load;
  std::optional<Estadisticas> Quietud;
  std::optional<Estadisticas> AjaxDuracion;      // duración de sus peticiones AJAX
  std::optional<Estadisticas> AjaxMax;           // ajax_max_ms de sus navegaciones
  std::optional<Estadisticas> PrimeraRespuesta;  // de todas sus peticiones
  std::optional<double> RecursosMediana;
  std::optional<double> BytesTransferidosMediana;
  std::optional<double> BytesCodificadosMediana;
  std::optional<double> AjaxRecursosMediana;
  std::optional<std::string> RecursoMasLentoTipo;
  std::optional<double> RecursoMasLentoMs;
  std::map<std::string, Estadisticas> ServerTiming;  // por tipo declarado, en orden de bytes
  std::vector<std::string> Evidencias;
};

struct PasoLentoV21 {
  std::string Paso;
  std::string Vista;
  std::string Metodo;
  std::string Tipo;
  double MedianaMs = 0;
  std::int64_t Muestras = 0;
};

struct VistaLentaV21 {
  std::string Vista;
  std::string Medida;  // "load" o "ajax_duracion"
  double MedianaMs = 0;
  std::int64_t Muestras = 0;
};

struct AnalisisVistasV21 {
  std::string Sesion;
  std::string Corrida;
  std::string EnlaceDeclarado;
  std::string Estado;
  std::int64_t Peticiones = 0;
  std::int64_t Navegaciones = 0;
  std::int64_t PedidosOmitidos = 0;
  std::int64_t NavegacionesOmitidas = 0;
  std::int64_t PedidosIncompletos = 0;
  std::vector<ResumenPasoV21> Pasos;    // en orden de paso|vista|metodo|tipo
  std::vector<ResumenVistaV21> Vistas;  // en orden de etiqueta
  std::optional<PasoLentoV21> PasoMasLento;
  std::optional<VistaLentaV21> VistaMasLenta;
  std::vector<std::string> Notas;
};

// Valida y resume el informe; un informe inválido da el error de la validación.
Resultado<AnalisisVistasV21> analizarVistasV21(const ReporteVistasV21& reporte);

// Claves JSON del análisis, en su orden: los opcionales vacíos salen null, las listas [].
void describir(auto& v, RegistroDe<ResumenPasoV21> auto& p) {
  v("paso", p.Paso);
  v("vista", p.Vista);
  v("metodo", p.Metodo);
  v("tipo", p.Tipo);
  v("peticiones", p.Peticiones);
  v("completas", p.Completas);
  v("fallos", p.Fallos);
  v("redirecciones", p.Redirecciones);
  v("http_4xx_5xx", p.HTTP4xx5xx);
  v("http_4xx", p.HTTP4xx);
  v("http_5xx", p.HTTP5xx);
  v("primera_respuesta", p.PrimeraRespuesta);
  v("duracion", p.Duracion);
}

void describir(auto& v, RegistroDe<ResumenVistaV21> auto& r) {
  v("vista", r.Vista);
  v("navegaciones", r.Navegaciones);
  v("peticiones", r.Peticiones);
  v("ajax", r.Ajax);
  v("fallos", r.Fallos);
  v("http_4xx", r.HTTP4xx);
  v("http_5xx", r.HTTP5xx);
  v("redirecciones", r.Redirecciones);
  v("recursos_estado_observable", r.RecursosEstadoObservable);
  v("navegaciones_recursos_limitados", r.NavegacionesRecursosLimitados);
  v("http_errores_recursos", r.HTTPErroresRecursos);
  v("dns", r.DNS);
  v("tcp", r.TCP);
  v("tls", r.TLS);
  v("ttfb", r.TTFB);
  v("dom", r.DOM);
  v("load", r.Load);
  v("quietud", r.Quietud);
  v("ajax_duracion", r.AjaxDuracion);
  v("ajax_max", r.AjaxMax);
  v("primera_respuesta", r.PrimeraRespuesta);
  v("recursos_mediana", r.RecursosMediana);
  v("bytes_transferidos_mediana", r.BytesTransferidosMediana);
  v("bytes_codificados_mediana", r.BytesCodificadosMediana);
  v("ajax_recursos_mediana", r.AjaxRecursosMediana);
  v("recurso_mas_lento_tipo", r.RecursoMasLentoTipo);
  v("recurso_mas_lento_ms", r.RecursoMasLentoMs);
  v("server_timing", r.ServerTiming);
  v("evidencias", r.Evidencias);
}

void describir(auto& v, RegistroDe<PasoLentoV21> auto& p) {
  v("paso", p.Paso);
  v("vista", p.Vista);
  v("metodo", p.Metodo);
  v("tipo", p.Tipo);
  v("mediana_ms", p.MedianaMs);
  v("muestras", p.Muestras);
}

void describir(auto& v, RegistroDe<VistaLentaV21> auto& l) {
  v("vista", l.Vista);
  v("medida", l.Medida);
  v("mediana_ms", l.MedianaMs);
  v("muestras", l.Muestras);
}

void describir(auto& v, RegistroDe<AnalisisVistasV21> auto& a) {
  v("sesion", a.Sesion);
  v("corrida", a.Corrida);
  v("enlace_declarado", a.EnlaceDeclarado);
  v("estado", a.Estado);
  v("peticiones", a.Peticiones);
  v("navegaciones", a.Navegaciones);
  v("pedidos_omitidos", a.PedidosOmitidos);
  v("navegaciones_omitidas", a.NavegacionesOmitidas);
  v("pedidos_incompletos", a.PedidosIncompletos);
  v("pasos", a.Pasos);
  v("vistas", a.Vistas);
  v("paso_mas_lento", a.PasoMasLento);
  v("vista_mas_lenta", a.VistaMasLenta);
  v("notas", a.Notas);
}

// Cuerpo de POST /api/v21/analizar: {"reporte": informe}.
struct CuerpoAnalizarVistas {
  ReporteVistasV21 Reporte;
};

void describir(auto& v, RegistroDe<CuerpoAnalizarVistas> auto& c) { v("reporte", c.Reporte); }

}  // namespace trovak
