#include "red/reporte_json.h"

#include "comun/json_escritor.h"

namespace trovak {

namespace {

// EscritorJSON::campo no distingue std::string entre string_view y optional<string>.
void campoTexto(EscritorJSON& w, std::string_view clave, std::string_view valor) { w.campo(clave, valor); }

// Los instantes son ASCII sin escapes: se escriben ya entrecomillados, sin cadena intermedia.
void campoTiempo(EscritorJSON& w, std::string_view clave, const Tiempo& t) {
  char buf[kLargoMaxUTC + 2];
  buf[0] = '"';
  const std::size_t largo = formatearUTC(t, buf + 1);
  buf[largo + 1] = '"';
  w.clave(clave);
  w.crudo(std::string_view(buf, largo + 2));
}

// Lista que nunca es null: sin elementos se escribe [].
template <class T>
void campoLista(EscritorJSON& w, std::string_view clave, const std::vector<T>& lista) {
  w.clave(clave);
  w.abrirLista();
  for (const T& e : lista) escribirJSON(w, e);
  w.cerrarLista();
}

// Registro que se omite cuando falta.
template <class T>
void campoOmitible(EscritorJSON& w, std::string_view clave, const std::optional<T>& valor) {
  if (!valor) return;
  w.clave(clave);
  escribirJSON(w, *valor);
}

void campoEstadisticas(EscritorJSON& w, std::string_view clave, const std::optional<Estadisticas>& e) {
  if (!e) return;
  w.clave(clave);
  escribirEstadisticas(w, *e);
}

}  // namespace

void escribirJSON(EscritorJSON& w, const ParametrosV2& p) {
  w.abrirObjeto();
  w.campo("duracion_min", p.DuracionMin);
  w.campo("intervalo_s", p.IntervaloS);
  w.campo("ruta", p.Ruta);
  w.campo("mtu", p.MTU);
  w.campo("repetir", p.Repetir);
  w.cerrarObjeto();
}

void escribirJSON(EscritorJSON& w, const PingV2& p) {
  w.abrirObjeto();
  campoTiempo(w, "marca_utc", p.MarcaUTC);
  campoTexto(w, "estado", p.Estado);
  w.campo("rtt_ms", p.RTTMs);
  w.cerrarObjeto();
}

void escribirJSON(EscritorJSON& w, const GatewayV2& g) {
  w.abrirObjeto();
  campoTexto(w, "estado", g.Estado);
  w.campo("intentos", g.Intentos);
  w.campo("respuestas", g.Respuestas);
  w.campo("sin_respuesta", g.SinRespuesta);
  w.campo("max_rafaga_sin_respuesta", g.MaxRafagaSinRespuesta);
  campoLista(w, "muestras", g.Muestras);
  w.cerrarObjeto();
}

void escribirJSON(EscritorJSON& w, const RedV2& r) {
  w.abrirObjeto();
  campoTexto(w, "tipo", r.Tipo);
  w.campo("senal_pct", r.SenalPct);
  w.campo("velocidad_mbps", r.VelocidadMbps);
  campoTiempo(w, "marca_utc", r.MarcaUTC);
  w.clave("gateway");
  escribirJSON(w, r.Gateway);
  w.clave("eco_erp");
  escribirJSON(w, r.EcoERP);
  w.cerrarObjeto();
}

void escribirJSON(EscritorJSON& w, const MuestraV2& m) {
  w.abrirObjeto();
  w.campo("ciclo", m.Ciclo);
  campoTexto(w, "destino", m.Destino);
  campoTexto(w, "modo", m.Modo);
  campoTiempo(w, "inicio_utc", m.InicioUTC);
  campoTiempo(w, "fin_utc", m.FinUTC);
  w.campo("ok", m.OK);
  w.campo("reusada", m.Reusada);
  w.campo("dns_ms", m.DNSMs);
  w.campo("tcp_ms", m.TCPMs);
  w.campo("tls_ms", m.TLSMs);
  w.campo("espera_ms", m.EsperaMs);
  w.campo("ttfb_ms", m.TTFBMs);
  w.campo("descarga_ms", m.DescargaMs);
  w.campo("total_ms", m.TotalMs);
  if (m.HTTPStatus != 0) w.campo("http_status", m.HTTPStatus);
  if (!m.FaseError.empty()) campoTexto(w, "fase_error", m.FaseError);
  if (!m.TipoError.empty()) campoTexto(w, "tipo_error", m.TipoError);
  w.campo("syn_compatible", m.SYNCompatible);
  w.campo("truncada", m.Truncada);
  w.campo("bytes_leidos", m.BytesLeidos);
  w.campo("intentos_tcp", m.IntentosTCP);
  w.cerrarObjeto();
}

void escribirJSON(EscritorJSON& w, const CicloV2& c) {
  w.abrirObjeto();
  w.campo("numero", c.Numero);
  campoTiempo(w, "inicio_utc", c.InicioUTC);
  campoTiempo(w, "fin_utc", c.FinUTC);
  w.clave("red");
  escribirJSON(w, c.Red);
  campoLista(w, "muestras", c.Muestras);
  w.cerrarObjeto();
}

void escribirJSON(EscritorJSON& w, const SaltoRutaV2& s) {
  w.abrirObjeto();
  w.campo("numero", s.Numero);
  campoTexto(w, "estado", s.Estado);
  w.campo("rtt_ms", s.RTTMs);
  w.cerrarObjeto();
}

void escribirJSON(EscritorJSON& w, const RutaV2& r) {
  w.abrirObjeto();
  campoTexto(w, "estado", r.Estado);
  campoTiempo(w, "marca_utc", r.MarcaUTC);
  w.campo("llego_destino", r.LlegoDestino);
  campoLista(w, "saltos", r.Saltos);
  w.cerrarObjeto();
}

void escribirJSON(EscritorJSON& w, const SondaMTUV2& s) {
  w.abrirObjeto();
  w.campo("tamano_bytes", s.TamanoBytes);
  campoTexto(w, "estado", s.Estado);
  w.cerrarObjeto();
}

void escribirJSON(EscritorJSON& w, const MTUV2& m) {
  w.abrirObjeto();
  campoTexto(w, "estado", m.Estado);
  campoTiempo(w, "marca_utc", m.MarcaUTC);
  w.campo("min_confirmado_bytes", m.MinConfirmadoBytes);
  w.campo("max_excluido_bytes", m.MaxExcluidoBytes);
  campoLista(w, "sondas", m.Sondas);
  w.cerrarObjeto();
}

void escribirJSON(EscritorJSON& w, const RelojV2& r) {
  w.abrirObjeto();
  campoTexto(w, "estado", r.Estado);
  campoTiempo(w, "marca_utc", r.MarcaUTC);
  w.campo("offset_ms", r.OffsetMs);
  w.campo("incertidumbre_ms", r.IncertidumbreMs);
  w.cerrarObjeto();
}

void escribirJSON(EscritorJSON& w, const ResumenDestinoV2& r) {
  w.abrirObjeto();
  w.campo("intentos", r.Intentos);
  w.campo("exitos", r.Exitos);
  w.campo("fallos", r.Fallos);
  w.campo("reusadas", r.Reusadas);
  w.campo("syn_compatibles", r.SYNCompatibles);
  w.campo("tcp_demorados", r.TCPDemorados);
  w.campo("tls_demorados", r.TLSDemorados);
  w.campo("esperas_altas", r.EsperasAltas);
  w.campo("max_rafaga_fallos", r.MaxRafagaFallos);
  campoEstadisticas(w, "dns", r.DNS);
  campoEstadisticas(w, "tcp", r.TCP);
  campoEstadisticas(w, "tls", r.TLS);
  campoEstadisticas(w, "espera", r.Espera);
  campoEstadisticas(w, "ttfb", r.TTFB);
  campoEstadisticas(w, "descarga", r.Descarga);
  campoEstadisticas(w, "total", r.Total);
  w.cerrarObjeto();
}

void escribirJSON(EscritorJSON& w, const DiagnosticoV2& d) {
  w.abrirObjeto();
  campoTexto(w, "categoria", d.Categoria);
  campoTexto(w, "confianza", d.Confianza);
  campoTexto(w, "resumen", d.Resumen);
  w.clave("evidencias");
  w.abrirLista();
  for (const std::string& e : d.Evidencias) w.cadena(e);
  w.cerrarLista();
  campoTexto(w, "recomendacion", d.Recomendacion);
  // std::map ordena sus claves byte a byte, como pide el formato.
  w.clave("destinos");
  w.abrirObjeto();
  for (const auto& [clave, resumen] : d.Destinos) {
    w.clave(clave);
    escribirJSON(w, resumen);
  }
  w.cerrarObjeto();
  w.cerrarObjeto();
}

void escribirJSON(EscritorJSON& w, const ReporteV2& r) {
  w.abrirObjeto();
  campoTexto(w, "esquema", r.Esquema);
  campoTexto(w, "version", r.Version);
  campoTexto(w, "sesion", r.Sesion);
  campoTexto(w, "corrida", r.Corrida);
  campoTiempo(w, "inicio_utc", r.InicioUTC);
  if (r.FinUTC) campoTiempo(w, "fin_utc", *r.FinUTC);
  campoTexto(w, "estado", r.Estado);
  w.clave("parametros");
  escribirJSON(w, r.Parametros);
  campoOmitible(w, "reloj_inicio", r.RelojInicio);
  campoOmitible(w, "reloj_fin", r.RelojFin);
  campoLista(w, "ciclos", r.Ciclos);
  campoLista(w, "rutas", r.Rutas);
  campoOmitible(w, "mtu", r.MTU);
  w.clave("diagnostico");
  escribirJSON(w, r.Diagnostico);
  if (r.ExportadoUTC) campoTiempo(w, "exportado_utc", *r.ExportadoUTC);
  w.campo("consentimiento_exportacion", r.Consentimiento);
  w.cerrarObjeto();
}

std::string reporteV2AJSON(const ReporteV2& r) {
  EscritorJSON w;
  // Un ciclo completo ocupa unos 3 KB; reservar de una vez evita copiar el texto al crecer.
  std::size_t muestras = 0;
  for (const CicloV2& c : r.Ciclos) muestras += c.Muestras.size() + c.Red.Gateway.Muestras.size();
  w.reservar(8192 + 700 * r.Ciclos.size() + 520 * muestras + 1024 * r.Rutas.size());
  escribirJSON(w, r);
  return w.tomar();
}

// --- Lectura -----------------------------------------------------------------

ResultadoJSON decodificar(FuenteJSON& f, Estadisticas& e) {
  return decodificarObjeto(f, {
                                  campoJSON("muestras", e.Muestras),
                                  campoJSON("min_ms", e.MinMs),
                                  campoJSON("max_ms", e.MaxMs),
                                  campoJSON("promedio_ms", e.PromedioMs),
                                  campoJSON("mediana_ms", e.MedianaMs),
                                  campoJSON("p95_ms", e.P95Ms),
                                  campoJSON("desviacion_ms", e.DesviacionMs),
                                  campoJSON("jitter_ms", e.JitterMs),
                              });
}

ResultadoJSON decodificar(FuenteJSON& f, ParametrosV2& p) {
  return decodificarObjeto(f, {
                                  campoJSON("duracion_min", p.DuracionMin),
                                  campoJSON("intervalo_s", p.IntervaloS),
                                  campoJSON("ruta", p.Ruta),
                                  campoJSON("mtu", p.MTU),
                                  campoJSON("repetir", p.Repetir),
                              });
}

ResultadoJSON decodificar(FuenteJSON& f, PingV2& p) {
  return decodificarObjeto(f, {
                                  campoJSON("marca_utc", p.MarcaUTC),
                                  campoJSON("estado", p.Estado),
                                  campoJSON("rtt_ms", p.RTTMs),
                              });
}

ResultadoJSON decodificar(FuenteJSON& f, GatewayV2& g) {
  return decodificarObjeto(f, {
                                  campoJSON("estado", g.Estado),
                                  campoJSON("intentos", g.Intentos),
                                  campoJSON("respuestas", g.Respuestas),
                                  campoJSON("sin_respuesta", g.SinRespuesta),
                                  campoJSON("max_rafaga_sin_respuesta", g.MaxRafagaSinRespuesta),
                                  campoJSON("muestras", g.Muestras),
                              });
}

ResultadoJSON decodificar(FuenteJSON& f, RedV2& r) {
  return decodificarObjeto(f, {
                                  campoJSON("tipo", r.Tipo),
                                  campoJSON("senal_pct", r.SenalPct),
                                  campoJSON("velocidad_mbps", r.VelocidadMbps),
                                  campoJSON("marca_utc", r.MarcaUTC),
                                  campoJSON("gateway", r.Gateway),
                                  campoJSON("eco_erp", r.EcoERP),
                              });
}

ResultadoJSON decodificar(FuenteJSON& f, MuestraV2& m) {
  return decodificarObjeto(f, {
                                  campoJSON("ciclo", m.Ciclo),
                                  campoJSON("destino", m.Destino),
                                  campoJSON("modo", m.Modo),
                                  campoJSON("inicio_utc", m.InicioUTC),
                                  campoJSON("fin_utc", m.FinUTC),
                                  campoJSON("ok", m.OK),
                                  campoJSON("reusada", m.Reusada),
                                  campoJSON("dns_ms", m.DNSMs),
                                  campoJSON("tcp_ms", m.TCPMs),
                                  campoJSON("tls_ms", m.TLSMs),
                                  campoJSON("espera_ms", m.EsperaMs),
                                  campoJSON("ttfb_ms", m.TTFBMs),
                                  campoJSON("descarga_ms", m.DescargaMs),
                                  campoJSON("total_ms", m.TotalMs),
                                  campoJSON("http_status", m.HTTPStatus),
                                  campoJSON("fase_error", m.FaseError),
                                  campoJSON("tipo_error", m.TipoError),
                                  campoJSON("syn_compatible", m.SYNCompatible),
                                  campoJSON("truncada", m.Truncada),
                                  campoJSON("bytes_leidos", m.BytesLeidos),
                                  campoJSON("intentos_tcp", m.IntentosTCP),
                              });
}

ResultadoJSON decodificar(FuenteJSON& f, CicloV2& c) {
  return decodificarObjeto(f, {
                                  campoJSON("numero", c.Numero),
                                  campoJSON("inicio_utc", c.InicioUTC),
                                  campoJSON("fin_utc", c.FinUTC),
                                  campoJSON("red", c.Red),
                                  campoJSON("muestras", c.Muestras),
                              });
}

ResultadoJSON decodificar(FuenteJSON& f, SaltoRutaV2& s) {
  return decodificarObjeto(f, {
                                  campoJSON("numero", s.Numero),
                                  campoJSON("estado", s.Estado),
                                  campoJSON("rtt_ms", s.RTTMs),
                              });
}

ResultadoJSON decodificar(FuenteJSON& f, RutaV2& r) {
  return decodificarObjeto(f, {
                                  campoJSON("estado", r.Estado),
                                  campoJSON("marca_utc", r.MarcaUTC),
                                  campoJSON("llego_destino", r.LlegoDestino),
                                  campoJSON("saltos", r.Saltos),
                              });
}

ResultadoJSON decodificar(FuenteJSON& f, SondaMTUV2& s) {
  return decodificarObjeto(f, {
                                  campoJSON("tamano_bytes", s.TamanoBytes),
                                  campoJSON("estado", s.Estado),
                              });
}

ResultadoJSON decodificar(FuenteJSON& f, MTUV2& m) {
  return decodificarObjeto(f, {
                                  campoJSON("estado", m.Estado),
                                  campoJSON("marca_utc", m.MarcaUTC),
                                  campoJSON("min_confirmado_bytes", m.MinConfirmadoBytes),
                                  campoJSON("max_excluido_bytes", m.MaxExcluidoBytes),
                                  campoJSON("sondas", m.Sondas),
                              });
}

ResultadoJSON decodificar(FuenteJSON& f, RelojV2& r) {
  return decodificarObjeto(f, {
                                  campoJSON("estado", r.Estado),
                                  campoJSON("marca_utc", r.MarcaUTC),
                                  campoJSON("offset_ms", r.OffsetMs),
                                  campoJSON("incertidumbre_ms", r.IncertidumbreMs),
                              });
}

ResultadoJSON decodificar(FuenteJSON& f, ResumenDestinoV2& r) {
  return decodificarObjeto(f, {
                                  campoJSON("intentos", r.Intentos),
                                  campoJSON("exitos", r.Exitos),
                                  campoJSON("fallos", r.Fallos),
                                  campoJSON("reusadas", r.Reusadas),
                                  campoJSON("syn_compatibles", r.SYNCompatibles),
                                  campoJSON("tcp_demorados", r.TCPDemorados),
                                  campoJSON("tls_demorados", r.TLSDemorados),
                                  campoJSON("esperas_altas", r.EsperasAltas),
                                  campoJSON("max_rafaga_fallos", r.MaxRafagaFallos),
                                  campoJSON("dns", r.DNS),
                                  campoJSON("tcp", r.TCP),
                                  campoJSON("tls", r.TLS),
                                  campoJSON("espera", r.Espera),
                                  campoJSON("ttfb", r.TTFB),
                                  campoJSON("descarga", r.Descarga),
                                  campoJSON("total", r.Total),
                              });
}

ResultadoJSON decodificar(FuenteJSON& f, DiagnosticoV2& d) {
  return decodificarObjeto(f, {
                                  campoJSON("categoria", d.Categoria),
                                  campoJSON("confianza", d.Confianza),
                                  campoJSON("resumen", d.Resumen),
                                  campoJSON("evidencias", d.Evidencias),
                                  campoJSON("recomendacion", d.Recomendacion),
                                  campoJSON("destinos", d.Destinos),
                              });
}

ResultadoJSON decodificar(FuenteJSON& f, ReporteV2& r) {
  return decodificarObjeto(f, {
                                  campoJSON("esquema", r.Esquema),
                                  campoJSON("version", r.Version),
                                  campoJSON("sesion", r.Sesion),
                                  campoJSON("corrida", r.Corrida),
                                  campoJSON("inicio_utc", r.InicioUTC),
                                  campoJSON("fin_utc", r.FinUTC),
                                  campoJSON("estado", r.Estado),
                                  campoJSON("parametros", r.Parametros),
                                  campoJSON("reloj_inicio", r.RelojInicio),
                                  campoJSON("reloj_fin", r.RelojFin),
                                  campoJSON("ciclos", r.Ciclos),
                                  campoJSON("rutas", r.Rutas),
                                  campoJSON("mtu", r.MTU),
                                  campoJSON("diagnostico", r.Diagnostico),
                                  campoJSON("exportado_utc", r.ExportadoUTC),
                                  campoJSON("consentimiento_exportacion", r.Consentimiento),
                              });
}

std::variant<ReporteV2, ErrorJSON> leerReporte(std::string_view texto) {
  ReporteV2 r;
  LecturaJSON lectura = leerDocumentoJSON(texto, r);
  if (lectura.error) return std::move(*lectura.error);
  if (lectura.sobrante) return ErrorJSON{"", "hay contenido después del documento JSON"};
  return r;
}

}  // namespace trovak
