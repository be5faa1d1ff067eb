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

#include "comun/estadisticas.h"
#include "comun/http_mensajes.h"
#include "ingreso/reporte_vistas.h"

namespace trovak {

class EscritorJSON;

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
std::variant<AnalisisVistasV21, Error> analizarVistasV21(const ReporteVistasV21& reporte);

void escribirAnalisisVistas(EscritorJSON& escritor, const AnalisisVistasV21& analisis);

// Cuerpo de POST /api/v21/analizar: {"reporte": informe}.
struct CuerpoAnalizarVistas {
  ReporteVistasV21 Reporte;
};

template <class V>
void describir(V& v, CuerpoAnalizarVistas& c) {
  v("reporte", c.Reporte);
}

}  // namespace trovak
