#include "ingreso/reporte_vistas.h"

#include "comun/json_escritor.h"

namespace trovak {

namespace {

void texto(EscritorJSON& e, std::string_view clave, std::string_view valor) { e.campo(clave, valor); }
void instante(EscritorJSON& e, std::string_view clave, const Tiempo& t) {
  e.campo(clave, std::string_view(formatearUTC(t)));
}

void escribirPeticion(EscritorJSON& e, const PeticionVistaV21& p) {
  e.abrirObjeto();
  texto(e, "paso", p.Paso);
  texto(e, "vista", p.Vista);
  texto(e, "metodo", p.Metodo);
  texto(e, "tipo", p.Tipo);
  instante(e, "inicio_utc", p.InicioUTC);
  instante(e, "fin_utc", p.FinUTC);
  e.campo("primera_respuesta_ms", p.PrimeraRespuestaMs);
  e.campo("duracion_ms", p.DuracionMs);
  e.campo("http_status", p.HTTPStatus);
  e.campo("redireccion", p.Redireccion);
  e.campo("fallo", p.Fallo);
  e.cerrarObjeto();
}

void escribirNavegacion(EscritorJSON& e, const NavegacionV21& n) {
  e.abrirObjeto();
  texto(e, "vista", n.Vista);
  instante(e, "inicio_utc", n.InicioUTC);
  instante(e, "fin_utc", n.FinUTC);
  e.campo("dns_ms", n.DNSMs);
  e.campo("tcp_ms", n.TCPMs);
  e.campo("tls_ms", n.TLSMs);
  e.campo("ttfb_ms", n.TTFBMs);
  e.campo("dom_ms", n.DOMMs);
  e.campo("load_ms", n.LoadMs);
  e.campo("quietud_ms", n.QuietudMs);
  e.campo("recursos", n.Recursos);
  if (n.RecursosEstadoObservable) e.campo("recursos_estado_observable", *n.RecursosEstadoObservable);
  if (n.RecursosLimitados) e.campo("recursos_limitados", true);
  if (n.HTTPErroresRecursos) e.campo("http_errores_recursos", *n.HTTPErroresRecursos);
  e.campo("bytes_transferidos", n.BytesTransferidos);
  e.campo("bytes_codificados", n.BytesCodificados);
  e.campo("recurso_mas_lento_tipo", n.RecursoMasLentoTipo);
  e.campo("recurso_mas_lento_ms", n.RecursoMasLentoMs);
  e.campo("ajax_recursos", n.AjaxRecursos);
  e.campo("ajax_max_ms", n.AjaxMaxMs);
  e.campo("server_timing_ms", n.ServerTimingMs);
  e.campo("server_timing_tipo", n.ServerTimingTipo);
  e.cerrarObjeto();
}

}  // namespace

void escribirReporteVistas(EscritorJSON& e, const ReporteVistasV21& r) {
  e.abrirObjeto();
  texto(e, "esquema", r.Esquema);
  texto(e, "sesion", r.Sesion);
  texto(e, "corrida", r.Corrida);
  instante(e, "inicio_utc", r.InicioUTC);
  instante(e, "fin_utc", r.FinUTC);
  texto(e, "estado", r.Estado);
  texto(e, "enlace_declarado", r.EnlaceDeclarado);
  e.campo("consentimiento_exportacion", r.ConsentimientoExportacion);
  instante(e, "exportado_utc", r.ExportadoUTC);
  e.campo("pedidos_omitidos", r.PedidosOmitidos);
  e.campo("navegaciones_omitidas", r.NavegacionesOmitidas);
  e.campo("pedidos_incompletos", r.PedidosIncompletos);
  e.clave("peticiones");
  e.abrirLista();
  for (const auto& p : r.Peticiones) escribirPeticion(e, p);
  e.cerrarLista();
  e.clave("navegaciones");
  e.abrirLista();
  for (const auto& n : r.Navegaciones) escribirNavegacion(e, n);
  e.cerrarLista();
  e.cerrarObjeto();
}

std::string reporteVistasV21JSON(const ReporteVistasV21& reporte) {
  EscritorJSON e;
  escribirReporteVistas(e, reporte);
  return e.tomar();
}

}  // namespace trovak
