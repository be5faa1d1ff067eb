#include "grabador.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "comun/descripcion_json.h"
#include "plataforma/aleatorio.h"
#include "plataforma/codigos.h"

namespace trovak::browser22 {

namespace {

constexpr std::int64_t kNanosPorMs = 1'000'000;

bool esRedireccion(int s) { return s == 301 || s == 302 || s == 303 || s == 307 || s == 308; }

// Las formas en que el informe lleva una petición, una navegación y el informe entero: los
// instantes ya como texto con milisegundos y los valores que el grabador no observa, fijos.
struct PeticionInforme {
  std::string Paso, Vista, Metodo, Tipo;
  std::string InicioUTC, FinUTC;
  double PrimeraRespuestaMs = 0;
  std::optional<double> DuracionMs;  // el fin completo de la respuesta no se observa: null
  std::optional<std::int64_t> HttpStatus;
  bool Redireccion = false;
  bool Fallo = false;  // solo se guardan peticiones con respuesta
};

struct NavegacionInforme {
  MuestraRendimiento Muestra;
  std::string Vista, InicioUTC, FinUTC;
};

struct Informe {
  std::string Esquema = "quelmar/vista/1";
  std::string Sesion, Corrida, InicioUTC, FinUTC, Estado, EnlaceDeclarado;
  bool ConsentimientoExportacion = true;
  std::string ExportadoUTC;
  std::int64_t PedidosOmitidos = 0, NavegacionesOmitidas = 0, PedidosIncompletos = 0;
  std::vector<PeticionInforme> Peticiones;
  std::vector<NavegacionInforme> Navegaciones;
};

void describir(auto& v, RegistroDe<PeticionInforme> auto& p) {
  v("paso", p.Paso);
  v("vista", p.Vista);
  v("metodo", p.Metodo);
  v("tipo", p.Tipo);
  v("inicio_utc", p.InicioUTC);
  v("fin_utc", p.FinUTC);
  v("primera_respuesta_ms", p.PrimeraRespuestaMs);
  v("duracion_ms", p.DuracionMs);
  v("http_status", p.HttpStatus);
  v("redireccion", p.Redireccion);
  v("fallo", p.Fallo);
}

void describir(auto& v, RegistroDe<NavegacionInforme> auto& n) {
  auto& m = n.Muestra;
  v("dns_ms", m.DNSMs);
  v("tcp_ms", m.TCPMs);
  v("tls_ms", m.TLSMs);
  v("ttfb_ms", m.TTFBMs);
  v("dom_ms", m.DOMMs);
  v("load_ms", m.LoadMs);
  v("quietud_ms", m.QuietudMs);
  v("recursos", m.Recursos);
  v("bytes_transferidos", m.BytesTransferidos);
  v("bytes_codificados", m.BytesCodificados);
  v("recursos_estado_observable", m.RecursosEstadoObservable);
  v("http_errores_recursos", m.HTTPErroresRecursos);
  v("recursos_limitados", m.RecursosLimitados);
  v("recurso_mas_lento_tipo", m.RecursoMasLentoTipo);
  v("recurso_mas_lento_ms", m.RecursoMasLentoMs);
  v("ajax_recursos", m.AjaxRecursos);
  v("ajax_max_ms", m.AjaxMaxMs);
  v("server_timing_tipo", m.ServerTimingTipo);
  v("server_timing_ms", m.ServerTimingMs);
  v("vista", n.Vista);
  v("inicio_utc", n.InicioUTC);
  v("fin_utc", n.FinUTC);
}

void describir(auto& v, RegistroDe<Informe> auto& r) {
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
  v("peticiones", r.Peticiones);
  v("navegaciones", r.Navegaciones);
}

}  // namespace

Recorder::Recorder(std::string session, std::string run, std::string link)
    : session_(std::move(session)), run_(std::move(run)), link_(std::move(link)) {}

// Only the first call counts. begun_ stays true after Finish, so a finished recorder cannot be
// started again.
void Recorder::Begin(const Tiempo& inicio) {
  if (begun_) return;
  // Los instantes del informe llevan milisegundos enteros: el inicio se corta al ms.
  const std::int64_t ns = inicio.nanosUnix();
  // The double remainder rounds down for instants before 1970 too: with ns = -1 it yields 999999,
  // so the start becomes -1000000 and not 0.
  started_ = Tiempo::desdeNanos(ns - (((ns % kNanosPorMs) + kNanosPorMs) % kNanosPorMs));
  begun_ = active_ = true;
}

// Keeps the current view for later requests whose route has none of its own; entries already open
// keep the view they were given.
void Recorder::NewDocument(const std::optional<Route>& route) {
  if (!active_) return;
  view_ = route && route->View ? *route->View : "desconocida";
}

void Recorder::OmitNav() {
  if (active_) ++navOmitted_;
}

void Recorder::OmitRequest() {
  if (active_) ++omitted_;
}

void Recorder::Request(const std::optional<Route>& route, std::string_view method, std::int64_t t,
                       bool recordable) {
  if (!enVentana(t) || !route) return;
  // Only the first recordable login is followed. A repeat sets its flag, counts as omitted and
  // never enters pending_.
  if (recordable && route->Step == "login_post") {
    if (loginObserved_) {
      repeatedLogin_ = true;
      ++omitted_;
      return;
    }
    loginObserved_ = true;
  }
  // Open requests already occupy a place in the budget, so turning one into a row in Response
  // cannot push the total past MaxEvents.
  if (eventos() >= MaxEvents) {
    ++omitted_;
    overflowed_ = true;
    return;
  }
  const std::string clave = route->Key(method);
  auto it = pending_.find(clave);
  if (it != pending_.end()) {
    ++it->second.Count;
    // The mark lasts until the entry is erased. With two open requests, the first response leaves
    // Count at 1 and the second finds Started at -1, so both count as incomplete and no row is
    // written.
    it->second.Started = -1;  // dos abiertas con una clave no se distinguen
  } else {
    Waiting w;
    w.Count = 1;
    // A request that is not recordable is still tracked, so its response finds an entry to close,
    // but the -1 keeps it out of the rows.
    w.Started = recordable ? t : -1;
    w.Step = route->Step;
    w.View = route->View ? *route->View : view_;
    w.Method = std::string(method);
    w.Kind = route->Kind;
    pending_.emplace(clave, std::move(w));
  }
  ++pendingCount_;
}

// Returns a copy whose Count is the number still open under the key after this closing, so callers
// must check it for zero. An unknown key is counted as incomplete here, and callers must not count
// it again.
std::optional<Recorder::Waiting> Recorder::cerrar(const std::string& clave) {
  auto it = pending_.find(clave);
  if (it == pending_.end()) {
    ++incomplete_;
    return std::nullopt;
  }
  --pendingCount_;
  Waiting w = it->second;
  if (--it->second.Count == 0) pending_.erase(it);
  w.Count -= 1;
  return w;
}

void Recorder::Response(const std::optional<Route>& route, std::string_view method, std::int64_t t,
                        int status) {
  if (!enVentana(t) || !route) return;
  auto w = cerrar(route->Key(method));
  if (!w) return;
  if (w->Count > 0 || w->Started < 0 || t < w->Started) {
    ++incomplete_;
    return;
  }
  RegistroPeticion p;
  p.Paso = std::move(w->Step);
  p.Vista = std::move(w->View);
  p.Metodo = std::move(w->Method);
  p.Tipo = std::move(w->Kind);
  p.InicioMs = w->Started;
  p.FinMs = t;
  // A status outside 100 to 599 leaves the field empty, but the row is kept because its times are
  // still valid.
  if (status >= 100 && status <= 599) p.HttpStatus = status;
  p.Redireccion = esRedireccion(status);
  requests_.push_back(std::move(p));
}

void Recorder::Failure(const std::optional<Route>& route, std::string_view method, std::int64_t t) {
  if (!enVentana(t) || !route) return;
  // Adds one only when an entry was closed; cerrar has already counted the other case, so each
  // failure counts once.
  if (cerrar(route->Key(method))) ++incomplete_;
}

bool Recorder::Perf(const std::optional<Route>& route, std::int64_t desde, std::int64_t hasta,
                    std::string_view resultado) {
  // Calls rejected here leave the counters alone, while those stopped by a limit or by a sample
  // that does not parse count as omitted navigations.
  if (!enVentana(hasta) || desde < 0 || desde > hasta || !route || !route->View) return false;
  if (navs_.size() >= MaxNav || eventos() >= MaxEvents) {
    ++navOmitted_;
    return false;
  }
  auto muestra = ParsePerf(resultado, static_cast<double>(hasta - desde));
  if (!muestra) {
    ++navOmitted_;
    return false;
  }
  navs_.push_back(RegistroNavegacion{std::move(*muestra), *route->View, desde, hasta});
  return true;
}

void Recorder::Finish(std::int64_t t, bool expired) {
  if (!active_) return;
  active_ = false;
  // A late stop is cut to the window: 600500 becomes 600000.
  ended_ = std::clamp<std::int64_t>(t, 0, MaxRunMs);
  state_ = expired ? "vencido" : "detenido";
  // Whatever is still open can no longer get a response, so it moves to the incomplete total
  // before the map is emptied.
  incomplete_ += static_cast<std::int64_t>(pendingCount_);
  pending_.clear();
  pendingCount_ = 0;
}

std::string Recorder::Date(std::int64_t ms) const {
  const Tiempo t = started_.mas(ms * kNanosPorMs);
  const FechaCivil f = civilUTC(t);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", f.Anio, f.Mes, f.Dia, f.Hora,
                f.Minuto, f.Segundo, static_cast<int>(t.nanos / kNanosPorMs));
  return buf;
}

std::optional<std::string> Recorder::Export(std::int64_t ahora) const {
  if (!begun_ || active_) return std::nullopt;
  Informe informe;
  informe.Sesion = session_;
  informe.Corrida = run_;
  informe.InicioUTC = Date(0);
  informe.FinUTC = Date(ended_);
  informe.Estado = state_;
  informe.EnlaceDeclarado = link_;
  informe.ExportadoUTC = Date(std::max(ended_, ahora));
  informe.PedidosOmitidos = omitted_;
  informe.NavegacionesOmitidas = navOmitted_;
  informe.PedidosIncompletos = incomplete_;
  informe.Peticiones.reserve(requests_.size());
  for (const RegistroPeticion& p : requests_) {
    informe.Peticiones.push_back({p.Paso, p.Vista, p.Metodo, p.Tipo, Date(p.InicioMs), Date(p.FinMs),
                                  static_cast<double>(p.FinMs - p.InicioMs), std::nullopt, p.HttpStatus,
                                  p.Redireccion});
  }
  informe.Navegaciones.reserve(navs_.size());
  for (const RegistroNavegacion& n : navs_) {
    informe.Navegaciones.push_back({n.Muestra, n.Vista, Date(n.InicioMs), Date(n.FinMs)});
  }
  std::string texto = textoJSON(informe, 512 + requests_.size() * 260 + navs_.size() * 600);
  if (texto.size() > kMaxBytesExport || profundidadJSON(texto) > kMaxProfundidadExport) return std::nullopt;
  return texto;
}

// Counts brackets outside strings only, so {"a":["}"]} gives 2. An escaped quote does not end a
// string. The syntax is not validated, and empty text gives 0.
int profundidadJSON(std::string_view json) {
  int actual = 0, maxima = 0;
  bool enCadena = false, escape = false;
  for (char c : json) {
    if (enCadena) {
      if (escape) {
        escape = false;
      } else if (c == '\\') {
        escape = true;
      } else if (c == '"') {
        enCadena = false;
      }
      continue;
    }
    if (c == '"') {
      enCadena = true;
    } else if (c == '{' || c == '[') {
      maxima = std::max(maxima, ++actual);
    } else if (c == '}' || c == ']') {
      --actual;
    }
  }
  return maxima;
}

std::optional<std::string> Code() {
  unsigned char b[12];
  if (!plataforma::bytesAleatorios(b, sizeof b)) return std::nullopt;
  return aHex(b, sizeof b);
}

std::optional<Recorder> crearRecorder(const std::optional<std::string>& session, const std::string& link,
                                      const std::function<std::optional<std::string>()>& codigo) {
  std::optional<std::string> s = session ? session : codigo();
  if (!s) return std::nullopt;
  std::optional<std::string> run;
  // Con una fuente de azar sana la repetición no llega a darse; el tope evita un bucle sin fin.
  for (int intento = 0; intento < 64; ++intento) {
    run = codigo();
    if (!run) return std::nullopt;
    // A given session is used as it is, and only the run code is drawn again when both match.
    if (*run != *s) return Recorder(*s, *run, link);
  }
  return std::nullopt;
}

}  // namespace trovak::browser22
