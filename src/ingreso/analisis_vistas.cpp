/*
 * Condenses a validated view report into counters, statistics, evidence texts and two "slowest"
 * picks. Requests and navigations are walked in order of start time and gathered in two maps of
 * working records, one by request key and one by view label, with each request feeding both. Once
 * all samples are in, the lists become statistics and the summaries move into the result. The
 * slowest step and view are chosen last, because they compare those finished medians.
 */
#include "ingreso/analisis_vistas.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>

#include "ingreso/lector_json.h"
#include "ingreso/validacion_vistas.h"

namespace trovak {

namespace {

constexpr std::array<std::string_view, 6> kNotasFijas = {
    "Observación pasiva. Las rutas no se visitan automáticamente; las peticiones pueden pertenecer a acciones manuales o trabajos normales del ERP.",
    "La duración de cada petición incluye sólo actividad HTTP observada; no mide el tiempo que tarda la persona en escribir, leer o elegir una óptica. No suma pasos ni los presenta como tiempo de login.",
    "TTFB y primera respuesta incluyen red, negociación y colas/procesamiento según el punto de medición; no son tiempo puro del servidor ni prueban su saturación.",
    "DOM y load son hitos de navegación completa; quietud es un proxy limitado de actividad observada, nunca tiempo hasta que una vista sea usable. AJAX y recursos pueden pertenecer a otros trabajos simultáneos.",
    "Los valores nulos no indican cero demora; caché y conexión reutilizada pueden omitir fases y tamaños. Server-Timing es una métrica declarada por el servidor, cuando está visible.",
    "Las medianas son descriptivas, no causales; incluyen los tiempos observados en respuestas erróneas y fallos si los hay. Una sola muestra es un caso observado, no un patrón. El enlace es declarado por la persona, no verificado.",
};
constexpr std::string_view kNotaCobertura =
    "La cobertura es parcial: hay peticiones o navegaciones omitidas/incompletas; no se extrapolan.";
constexpr std::string_view kNotaSinMuestras = "No hay muestras observadas para diagnosticar.";
constexpr std::string_view kNotaRespaldoAjax =
    "Sin load comparable, el ranking usa sólo duración de peticiones de fragmentos identificadas, no tiempo total de vista ni actividad de fondo.";

constexpr std::string_view kEvidenciaTTFB =
    "Primera respuesta tardía en navegación; puede incluir red, cola o aplicación. Requiere comparación y telemetría.";
constexpr std::string_view kEvidenciaAjax =
    "Se observó AJAX prolongado. Puede pertenecer a actividad de fondo; no es tiempo puro de servidor ni prueba una vista bloqueada.";
constexpr std::string_view kEvidenciaErrores =
    "Hubo peticiones con fallo de transporte o estado HTTP 4xx/5xx; revisar categorías y contexto.";
constexpr std::string_view kEvidenciaLimitados =
    "Resource Timing señala cobertura limitada en algunas navegaciones; recuento, tamaños y recurso más lento describen sólo entradas observadas.";
constexpr std::string_view kEvidenciaErroresRecursos =
    "Se observaron estados HTTP 4xx/5xx en recursos; cobertura depende de Resource Timing. No se suman a las peticiones observadas (puede haber solapamiento).";
constexpr std::string_view kEvidenciaSinLoad =
    "No hay un hito load de navegación completa para esta etiqueta. No se puede medir duración total ni usabilidad de vista.";
constexpr std::string_view kEvidenciaNada =
    "Sin señales altas en las métricas observadas; no excluye problemas fuera de esta muestra.";

// Registro de trabajo de una clave de petición.
struct DatosPaso {
  ResumenPasoV21 resumen;
  std::vector<double> dur, primera;
};

// Registro de trabajo de una vista.
struct DatosVista {
  ResumenVistaV21 resumen;
  // Each list has its own length, because a request or navigation adds a sample just for the
  // measures it carries.
  std::vector<double> dns, tcp, tls, ttfb, dom, load, quietud, ajaxDur, ajaxMax, primera;
  std::vector<double> recursos, bytesTransferidos, bytesCodificados, ajaxRecursos;
  std::map<std::string, std::vector<double>> serverTiming;
};

// Returns pointers into the given vector, which must outlive them and not be resized meanwhile.
// The stable sort leaves elements with the same start in report order, so the sample order is
// reproducible.
template <class T>
std::vector<const T*> ordenadosPorInicio(const std::vector<T>& elementos) {
  std::vector<const T*> copia;
  copia.reserve(elementos.size());
  for (const auto& e : elementos) copia.push_back(&e);
  std::stable_sort(copia.begin(), copia.end(),
                   [](const T* a, const T* b) { return a->InicioUTC < b->InicioUTC; });
  return copia;
}

// A missing value is skipped instead of stored as 0, which would pull the median down and inflate
// the sample count.
void anexar(std::vector<double>& lista, const std::optional<double>& v) {
  if (v) lista.push_back(*v);
}

std::optional<double> mediana(const std::vector<double>& valores) {
  const auto e = calcular(valores);
  if (!e) return std::nullopt;
  return e->MedianaMs;
}

// Joining with a bar gives a different order from comparing the four fields one by one. For steps
// "a" and "a_b", the fields put "a" first, but the joined text puts "a_b" first, because the
// underscore sorts before the bar in ASCII.
std::string textoClave(const ResumenPasoV21& p) {
  return p.Paso + "|" + p.Vista + "|" + p.Metodo + "|" + p.Tipo;
}

// Finds or creates the record of a view and sets its label on creation. The reference stays valid
// while other views are added, since std::map does not move its nodes.
DatosVista& datosVista(std::map<std::string, DatosVista>& vistas, const std::string& vista) {
  auto [it, nueva] = vistas.try_emplace(vista);
  if (nueva) it->second.resumen.Vista = vista;
  return it->second;
}

// Adds one request to the record of its key and to that of its view, so both sets of counters must
// be updated together.
void contarPeticion(const PeticionVistaV21& p, DatosPaso& paso, DatosVista& vista) {
  ResumenPasoV21& s = paso.resumen;
  ResumenVistaV21& v = vista.resumen;
  ++s.Peticiones;
  ++v.Peticiones;
  if (p.Tipo == "xmlhttprequest") {
    ++v.Ajax;
    anexar(vista.ajaxDur, p.DuracionMs);
  }
  if (p.Redireccion) {
    ++s.Redirecciones;
    ++v.Redirecciones;
  }
  // Failures and completions exclude each other, but some requests are neither: a redirect that
  // took 80 ms counts in Redirecciones and not in Completas, though its 80 ms still enter the
  // durations below.
  if (p.Fallo) {
    ++s.Fallos;
    ++v.Fallos;
  } else if (p.DuracionMs && !p.Redireccion) {
    ++s.Completas;
  }
  // Checked apart from Fallo, so a request with both a failure and a status of 503 counts in
  // Fallos and in HTTP5xx.
  if (p.HTTPStatus) {
    if (*p.HTTPStatus >= 400 && *p.HTTPStatus <= 499) {
      ++s.HTTP4xx;
      ++s.HTTP4xx5xx;
      ++v.HTTP4xx;
    } else if (*p.HTTPStatus >= 500) {
      ++s.HTTP5xx;
      ++s.HTTP4xx5xx;
      ++v.HTTP5xx;
    }
  }
  // Durations of failed and redirected requests are included. The view gets no general duration
  // list, just the AJAX one filled above.
  anexar(paso.dur, p.DuracionMs);
  anexar(paso.primera, p.PrimeraRespuestaMs);
  anexar(vista.primera, p.PrimeraRespuestaMs);
}

void contarNavegacion(const NavegacionV21& n, DatosVista& vista) {
  ResumenVistaV21& v = vista.resumen;
  ++v.Navegaciones;
  if (n.RecursosLimitados) ++v.NavegacionesRecursosLimitados;
  // Resource errors are added only when the navigation reports how many statuses it could observe,
  // so the error total is not raised without its base.
  if (n.RecursosEstadoObservable) {
    v.RecursosEstadoObservable += *n.RecursosEstadoObservable;
    v.HTTPErroresRecursos += n.HTTPErroresRecursos.value_or(0);
  }
  anexar(vista.dns, n.DNSMs);
  anexar(vista.tcp, n.TCPMs);
  anexar(vista.tls, n.TLSMs);
  anexar(vista.ttfb, n.TTFBMs);
  anexar(vista.dom, n.DOMMs);
  anexar(vista.load, n.LoadMs);
  anexar(vista.quietud, n.QuietudMs);
  anexar(vista.ajaxMax, n.AjaxMaxMs);
  // These four fields are plain numbers, so a 0 is a real sample here and takes part in the
  // median.
  vista.recursos.push_back(static_cast<double>(n.Recursos));
  vista.bytesTransferidos.push_back(static_cast<double>(n.BytesTransferidos));
  vista.bytesCodificados.push_back(static_cast<double>(n.BytesCodificados));
  vista.ajaxRecursos.push_back(static_cast<double>(n.AjaxRecursos));
  // En empate se queda la navegación anterior.
  if (n.RecursoMasLentoMs && (!v.RecursoMasLentoMs || *n.RecursoMasLentoMs > *v.RecursoMasLentoMs)) {
    v.RecursoMasLentoMs = n.RecursoMasLentoMs;
    // The type is copied along with the time, even if absent, so that it describes the same
    // resource and not an earlier one.
    v.RecursoMasLentoTipo = n.RecursoMasLentoTipo;
  }
  // A time without a declared type is grouped under an empty name instead of being dropped.
  if (n.ServerTimingMs) vista.serverTiming[n.ServerTimingTipo.value_or("")].push_back(*n.ServerTimingMs);
}

std::string evidenciaEstablecimiento(std::string_view nombre, double maximo) {
  char numero[64];
  // For example, 612.5 is printed as 612 and 613.5 as 614.
  std::snprintf(numero, sizeof numero, "%.0f", maximo);  // al entero más cercano, mitades al par
  return std::string(nombre) + ": demora de establecimiento observada (máximo " + numero +
         " ms); no localiza pérdida ni ISP.";
}

// Must run after every request and navigation of the view has been counted: the evidence below
// reads both the statistics and the final counters.
void completarVista(DatosVista& d) {
  ResumenVistaV21& v = d.resumen;
  v.DNS = calcular(d.dns);
  v.TCP = calcular(d.tcp);
  v.TLS = calcular(d.tls);
  v.TTFB = calcular(d.ttfb);
  v.DOM = calcular(d.dom);
  v.Load = calcular(d.load);
  v.Quietud = calcular(d.quietud);
  v.AjaxDuracion = calcular(d.ajaxDur);
  v.AjaxMax = calcular(d.ajaxMax);
  v.PrimeraRespuesta = calcular(d.primera);
  v.RecursosMediana = mediana(d.recursos);
  v.BytesTransferidosMediana = mediana(d.bytesTransferidos);
  v.BytesCodificadosMediana = mediana(d.bytesCodificados);
  v.AjaxRecursosMediana = mediana(d.ajaxRecursos);
  // Each list was created by pushing a value into it, so none is empty; the dereference relies on
  // calcular giving a result for such lists.
  for (const auto& [tipo, valores] : d.serverTiming) v.ServerTiming.emplace(tipo, *calcular(valores));

  const std::pair<std::string_view, const std::optional<Estadisticas>*> fases[] = {
      {"DNS", &v.DNS}, {"TCP", &v.TCP}, {"TLS", &v.TLS}};
  for (const auto& [nombre, e] : fases) {
    // The maximum decides, not the median: DNS samples of 20, 30 and 500 ms produce the text
    // although the median is 30.
    if (*e && (*e)->MaxMs >= 500) v.Evidencias.push_back(evidenciaEstablecimiento(nombre, (*e)->MaxMs));
  }
  if (v.TTFB && v.TTFB->MaxMs >= 1000) v.Evidencias.emplace_back(kEvidenciaTTFB);
  if (v.AjaxDuracion && v.AjaxDuracion->MaxMs >= 1000) v.Evidencias.emplace_back(kEvidenciaAjax);
  if (v.HTTP4xx + v.Fallos + v.HTTP5xx > 0) v.Evidencias.emplace_back(kEvidenciaErrores);
  if (v.NavegacionesRecursosLimitados > 0) v.Evidencias.emplace_back(kEvidenciaLimitados);
  if (v.HTTPErroresRecursos > 0) v.Evidencias.emplace_back(kEvidenciaErroresRecursos);
  if (!v.Load) v.Evidencias.emplace_back(kEvidenciaSinLoad);
  // A missing load already adds a text, so this fallback appears just for views that have a load
  // and show no other signal.
  if (v.Evidencias.empty()) v.Evidencias.emplace_back(kEvidenciaNada);
}

// El paso de ingreso con la mayor mediana de duración; en empate, el primero en orden.
std::optional<PasoLentoV21> pasoMasLento(const std::vector<ResumenPasoV21>& pasos) {
  std::optional<PasoLentoV21> elegido;
  for (const auto& p : pasos) {
    // Steps outside the sign-in list, or without any measured duration, do not compete.
    if (!contiene(pasosIngresoV21, p.Paso) || !p.Duracion) continue;
    if (elegido && !(p.Duracion->MedianaMs > elegido->MedianaMs)) continue;
    elegido = PasoLentoV21{p.Paso, p.Vista, p.Metodo, p.Tipo, p.Duracion->MedianaMs, p.Duracion->Muestras};
  }
  return elegido;
}

// La vista de trabajo con la mayor mediana de load; sin ninguna, la de mayor mediana de
// duración de sus peticiones AJAX identificadas.
std::optional<VistaLentaV21> vistaMasLenta(const std::vector<ResumenVistaV21>& vistas,
                                           const std::vector<ResumenPasoV21>& pasos, bool& porAjax) {
  std::optional<VistaLentaV21> elegida;
  // Shared by both rounds below. They cannot mix measures, because the second one starts only when
  // the first chose nothing.
  const auto considerar = [&elegida](const std::string& vista, std::string_view medida,
                                     const Estadisticas& e) {
    if (elegida && !(e.MedianaMs > elegida->MedianaMs)) return;
    elegida = VistaLentaV21{vista, std::string(medida), e.MedianaMs, e.Muestras};
  };
  for (const auto& v : vistas) {
    if (contiene(vistasTrabajoV21, v.Vista) && v.Load) considerar(v.Vista, "load", *v.Load);
  }
  porAjax = false;
  if (elegida) return elegida;
  for (const auto& p : pasos) {
    // The step must carry the same label as its view, which leaves out other AJAX seen there. Keys
    // that differ in method compete separately; their samples are not merged.
    if (contiene(vistasTrabajoV21, p.Paso) && p.Vista == p.Paso && p.Tipo == "xmlhttprequest" && p.Duracion) {
      considerar(p.Vista, "ajax_duracion", *p.Duracion);
    }
  }
  // Tells the caller that the choice rests on AJAX, so that it adds the matching note; it stays
  // false when neither round finds a view.
  porAjax = elegida.has_value();
  return elegida;
}

}  // namespace

Resultado<AnalisisVistasV21> analizarVistasV21(const ReporteVistasV21& r) {
  if (auto v = validarVistasV21(r); !v) return v.error();

  AnalisisVistasV21 a;
  a.Sesion = r.Sesion;
  a.Corrida = r.Corrida;
  a.EnlaceDeclarado = r.EnlaceDeclarado;
  a.Estado = r.Estado;
  a.Peticiones = static_cast<std::int64_t>(r.Peticiones.size());
  a.Navegaciones = static_cast<std::int64_t>(r.Navegaciones.size());
  a.PedidosOmitidos = r.PedidosOmitidos;
  a.NavegacionesOmitidas = r.NavegacionesOmitidas;
  a.PedidosIncompletos = r.PedidosIncompletos;
  a.Notas.assign(kNotasFijas.begin(), kNotasFijas.end());
  if (r.PedidosOmitidos + r.NavegacionesOmitidas + r.PedidosIncompletos > 0)
    a.Notas.emplace_back(kNotaCobertura);
  if (r.Peticiones.empty() && r.Navegaciones.empty()) a.Notas.emplace_back(kNotaSinMuestras);

  // Las listas de valores quedan en orden de tiempo, del que depende el jitter.
  std::map<std::array<std::string, 4>, DatosPaso> pasos;
  std::map<std::string, DatosVista> vistas;
  for (const PeticionVistaV21* p : ordenadosPorInicio(r.Peticiones)) {
    // One record per distinct combination of step, view, method and type; the labels are copied
    // into the summary just once, on creation.
    auto [it, nuevo] = pasos.try_emplace({p->Paso, p->Vista, p->Metodo, p->Tipo});
    if (nuevo) {
      it->second.resumen.Paso = p->Paso;
      it->second.resumen.Vista = p->Vista;
      it->second.resumen.Metodo = p->Metodo;
      it->second.resumen.Tipo = p->Tipo;
    }
    contarPeticion(*p, it->second, datosVista(vistas, p->Vista));
  }
  // Creates the record for views that had navigations but no requests.
  for (const NavegacionV21* n : ordenadosPorInicio(r.Navegaciones))
    contarNavegacion(*n, datosVista(vistas, n->Vista));

  for (auto& [clave, d] : pasos) {
    d.resumen.Duracion = calcular(d.dur);
    d.resumen.PrimeraRespuesta = calcular(d.primera);
    // Moves out the summary alone; the raw samples stay in the map and are discarded with it.
    a.Pasos.push_back(std::move(d.resumen));
  }
  // Needed although the map is already ordered, since its field-by-field order can differ from
  // that of the joined text.
  std::sort(a.Pasos.begin(), a.Pasos.end(),
            [](const ResumenPasoV21& x, const ResumenPasoV21& y) { return textoClave(x) < textoClave(y); });
  // Comes after the sort because a tie goes to the first step in the list.
  a.PasoMasLento = pasoMasLento(a.Pasos);

  // El mapa ya recorre las etiquetas en orden de bytes.
  for (auto& [vista, d] : vistas) {
    // Has to precede the move, which leaves the summary in the map without its contents.
    completarVista(d);
    a.Vistas.push_back(std::move(d.resumen));
  }
  bool porAjax = false;
  a.VistaMasLenta = vistaMasLenta(a.Vistas, a.Pasos, porAjax);
  if (porAjax) a.Notas.emplace_back(kNotaRespaldoAjax);
  return a;
}

}  // namespace trovak
