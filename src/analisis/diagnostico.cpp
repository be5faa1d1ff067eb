/*
 * Turns the measured cycles into statistics per destination and mode, and into one verdict on
 * where a delay sits. diagnosticarV2 first takes the summaries from resumirDestinosV2, which
 * groups the samples and hands each group to resumirGrupo. It then runs each cycle through
 * contarCiclo, which adds to one shared Conteos, and a chain of branches picks the category from
 * those totals. A location is named only when its pattern, and no other, appears in at least two
 * cycles. Nothing is kept between calls.
 */
#include "analisis/diagnostico.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>

namespace trovak {

namespace {

// Both limits are inclusive through alto and exclusive through bajo: 500 ms of TCP is already
// slow, 499.9 ms is still healthy. Changing either number also calls for changing the "≥500 ms"
// text in the evidence.
constexpr double kUmbralTransporteMs = 500;
constexpr double kUmbralPrimerByteMs = 1000;

const char* const kResumenInicial = "Todavía no hay evidencia suficiente.";
const char* const kRecomendacionInicial =
    "Repita con cable y, si es posible, otra salida a internet. Comparta el reporte con su autorización.";

// El valor existe y alcanza el umbral.
bool alto(const std::optional<double>& v, double umbral) { return v && *v >= umbral; }
// El valor existe y queda por debajo del umbral.
bool bajo(const std::optional<double>& v, double umbral) { return v && *v < umbral; }

// Conexión lenta de establecer, o agotada mientras se establecía.
bool demoraTransporte(const MuestraV2& m) {
  // A slow measured phase counts whether or not the sample succeeded. The second test catches
  // attempts that timed out while connecting and may have no duration recorded; a connection
  // refused at once is a failure but not a delay.
  if (alto(m.TCPMs, kUmbralTransporteMs) || alto(m.TLSMs, kUmbralTransporteMs)) return true;
  return !m.OK && m.TipoError == "timeout" && (m.FaseError == "tcp" || m.FaseError == "tls");
}

// Not the opposite of demoraTransporte: both are false for a successful sample with no TCP or TLS
// value, since bajo demands a present value. Such a sample supports neither a slow nor a healthy
// path.
bool transporteSano(const MuestraV2& m) {
  return m.OK && bajo(m.TCPMs, kUmbralTransporteMs) && bajo(m.TLSMs, kUmbralTransporteMs);
}

// At least one reply is required, so a router that stays silent throughout is not read as
// unstable. With 3 attempts and 0 replies, both this test and the next are false and the router
// proves nothing.
bool routerIntermitente(const GatewayV2& g) { return g.Respuestas >= 1 && g.MaxRafagaSinRespuesta >= 2; }
bool routerRespondiente(const GatewayV2& g) { return g.Intentos >= 3 && g.Respuestas == g.Intentos; }

// Valores presentes de una fase en las muestras correctas, en orden de ciclo.
std::optional<Estadisticas> estadisticasFase(const std::vector<const MuestraV2*>& grupo,
                                             std::optional<double> MuestraV2::*fase) {
  // The member pointer lets one loop serve all seven phases. Failed samples are left out, so a
  // timeout does not distort the timing figures; it shows up only in the counters of resumirGrupo.
  std::vector<double> valores;
  for (const MuestraV2* m : grupo) {
    if (m->OK && (m->*fase)) valores.push_back(*(m->*fase));
  }
  return calcular(valores);
}

// Sorts the caller's vector in place. The failure streak depends on this order, and the stable
// sort keeps samples of one cycle in their order of arrival.
ResumenDestinoV2 resumirGrupo(std::vector<const MuestraV2*>& grupo) {
  std::stable_sort(grupo.begin(), grupo.end(),
                   [](const MuestraV2* a, const MuestraV2* b) { return a->Ciclo < b->Ciclo; });
  ResumenDestinoV2 r;
  std::int64_t racha = 0;
  std::int64_t anterior = -2;
  for (const MuestraV2* m : grupo) {
    ++r.Intentos;
    if (m->Reusada) ++r.Reusadas;
    if (m->SYNCompatible) ++r.SYNCompatibles;
    if (alto(m->TCPMs, kUmbralTransporteMs)) ++r.TCPDemorados;
    if (alto(m->TLSMs, kUmbralTransporteMs)) ++r.TLSDemorados;
    if (alto(m->EsperaMs, kUmbralTransporteMs)) ++r.EsperasAltas;
    if (m->OK) {
      ++r.Exitos;
      racha = 0;
    } else {
      ++r.Fallos;
      // Solo fallos en ciclos de números consecutivos alargan la racha.
      racha = m->Ciclo == anterior + 1 ? racha + 1 : 1;
      // Failures in cycles 3, 4 and 6 give streaks 1, 2 and 1, so the maximum is 2. A cycle absent
      // from the group, for example because its sample was cancelled, also breaks the streak:
      // failures in 3 and 5 stay at 1.
      r.MaxRafagaFallos = std::max(r.MaxRafagaFallos, racha);
    }
    anterior = m->Ciclo;
  }
  r.DNS = estadisticasFase(grupo, &MuestraV2::DNSMs);
  r.TCP = estadisticasFase(grupo, &MuestraV2::TCPMs);
  r.TLS = estadisticasFase(grupo, &MuestraV2::TLSMs);
  r.Espera = estadisticasFase(grupo, &MuestraV2::EsperaMs);
  r.TTFB = estadisticasFase(grupo, &MuestraV2::TTFBMs);
  r.Descarga = estadisticasFase(grupo, &MuestraV2::DescargaMs);
  r.Total = estadisticasFase(grupo, &MuestraV2::TotalMs);
  return r;
}

// Totals over the whole run. The three anomaly fields count samples, including those of incomplete
// cycles; the rest count complete cycles. One cycle adds to at most one of the four patterns,
// because their conditions exclude each other.
struct Conteos {
  std::int64_t anomaliasERPNueva = 0;
  std::int64_t anomaliasERPReutilizada = 0;
  std::int64_t anomaliasControles = 0;
  std::int64_t ciclosCompletos = 0;
  std::int64_t redLocal = 0;
  std::int64_t accesoComun = 0;
  std::int64_t rutaERP = 0;
  std::int64_t esperaERP = 0;
};

// Cuenta las anomalías de un ciclo y, si tiene ERP, CSS y ambos controles en conexión
// nueva, el patrón que muestran.
void contarCiclo(const CicloV2& ciclo, Conteos& c) {
  const MuestraV2* erp = nullptr;
  const MuestraV2* estatico = nullptr;
  const MuestraV2* google = nullptr;
  const MuestraV2* cloudflare = nullptr;
  for (const MuestraV2& m : ciclo.Muestras) {
    // Reused ERP connections are counted before the next line discards every mode but "nueva";
    // they never take part in the patterns.
    if (m.Destino == "erp" && m.Modo == "reutilizada" && anomalaV2(m)) ++c.anomaliasERPReutilizada;
    // A cancelled sample leaves its pointer null, so the cycle is later treated as incomplete
    // instead of being compared with partial data.
    if (m.Modo != "nueva" || muestraCancelada(m)) continue;
    // Una muestra posterior del mismo destino reemplaza a la anterior.
    if (m.Destino == "erp") erp = &m;
    if (m.Destino == "estatico") estatico = &m;
    if (m.Destino == "google") google = &m;
    if (m.Destino == "cloudflare") cloudflare = &m;
    if (anomalaV2(m)) ++(m.Destino == "erp" ? c.anomaliasERPNueva : c.anomaliasControles);
  }
  // Patterns compare the four destinations within the same cycle, so one missing sample rules them
  // out. The anomalies already counted above remain.
  if (!erp || !estatico || !google || !cloudflare) return;

  const bool controlesDemorados = demoraTransporte(*google) && demoraTransporte(*cloudflare);
  // Healthy transport covers only TCP and TLS. The extra anomaly test also rejects a control with,
  // say, 700 ms of DNS, so a general problem is not blamed on the ERP.
  const bool controlesSanos = transporteSano(*google) && transporteSano(*cloudflare) && !anomalaV2(*google) &&
                              !anomalaV2(*cloudflare);
  const GatewayV2& router = ciclo.Red.Gateway;
  if (demoraTransporte(*erp) && controlesDemorados) {
    // With the ERP and both controls slow, the router decides which side is suspected. If it is
    // neither intermittent nor fully responsive, for example 2 replies out of 3 with no double
    // gap, no pattern is counted.
    if (routerIntermitente(router)) {
      ++c.redLocal;
    } else if (routerRespondiente(router)) {
      ++c.accesoComun;
    }
  }
  if (demoraTransporte(*erp) && controlesSanos) ++c.rutaERP;
  // Example: ERP with TCP 40, TLS 60 and a wait of 900 ms, next to a static file that waits 30 ms,
  // counts here. The static file must have a measured wait; without one, bajo is false and the
  // cycle adds nothing.
  if (transporteSano(*erp) && alto(erp->EsperaMs, kUmbralTransporteMs) && transporteSano(*estatico) &&
      bajo(estatico->EsperaMs, kUmbralTransporteMs) && controlesSanos) {
    ++c.esperaERP;
  }
  ++c.ciclosCompletos;
}

std::string n(std::int64_t v) { return std::to_string(v); }

}  // namespace

bool muestraCancelada(const MuestraV2& m) { return m.FaseError == "cancelado" || m.FaseError == "cancelada"; }

bool anomalaV2(const MuestraV2& m) {
  // Must come before the OK test, or a cancelled sample that is not OK would count as a failure.
  if (muestraCancelada(m)) return false;
  if (!m.OK) return true;
  return alto(m.TCPMs, kUmbralTransporteMs) || alto(m.TLSMs, kUmbralTransporteMs) ||
         alto(m.DNSMs, kUmbralTransporteMs) || alto(m.EsperaMs, kUmbralTransporteMs) ||
         alto(m.TTFBMs, kUmbralPrimerByteMs);
}

std::map<std::string, ResumenDestinoV2> resumirDestinosV2(const std::vector<CicloV2>& ciclos) {
  // Pocos grupos (cinco en una corrida normal): búsqueda lineal por la clave "destino/modo"
  // sin armarla de nuevo para cada muestra.
  struct Grupo {
    std::string clave;
    std::vector<const MuestraV2*> muestras;
  };
  // Comparing the sizes first keeps clave[d] inside the string. For "erp" and "nueva" the key must
  // have 3 + 1 + 5 = 9 characters with the slash at index 3.
  const auto esDe = [](const std::string& clave, const MuestraV2& m) {
    const std::size_t d = m.Destino.size();
    return clave.size() == d + 1 + m.Modo.size() && clave.compare(0, d, m.Destino) == 0 && clave[d] == '/' &&
           clave.compare(d + 1, std::string::npos, m.Modo) == 0;
  };
  std::vector<Grupo> grupos;
  for (const CicloV2& ciclo : ciclos) {
    for (const MuestraV2& m : ciclo.Muestras) {
      if (muestraCancelada(m)) continue;
      auto it = std::find_if(grupos.begin(), grupos.end(), [&](const Grupo& g) { return esDe(g.clave, m); });
      if (it == grupos.end()) {
        grupos.push_back({m.Destino + "/" + m.Modo, {}});
        grupos.back().muestras.reserve(ciclos.size());
        // push_back may move the groups and invalidate iterators, so the position is taken again.
        // The stored sample pointers are unaffected, as they point into `ciclos`.
        it = std::prev(grupos.end());
      }
      it->muestras.push_back(&m);
    }
  }
  std::map<std::string, ResumenDestinoV2> resumenes;
  for (Grupo& g : grupos) resumenes.emplace(std::move(g.clave), resumirGrupo(g.muestras));
  return resumenes;
}

DiagnosticoV2 diagnosticarV2(const std::vector<CicloV2>& ciclos) {
  DiagnosticoV2 d;
  d.Categoria = "inconcluso";
  d.Confianza = "baja";
  d.Resumen = kResumenInicial;
  d.Recomendacion = kRecomendacionInicial;
  d.Destinos = resumirDestinosV2(ciclos);

  Conteos c;
  for (const CicloV2& ciclo : ciclos) contarCiclo(ciclo, c);

  // The key appears only if at least one new ERP connection was not cancelled.
  if (auto it = d.Destinos.find("erp/nueva"); it != d.Destinos.end() && it->second.Intentos > 0) {
    const ResumenDestinoV2& erp = it->second;
    d.Evidencias.push_back("ERP, conexión nueva: " + n(erp.Intentos) + " intentos, " + n(erp.Fallos) +
                           " fallos, " + n(erp.TCPDemorados) + " demoras TCP ≥500 ms, " +
                           n(erp.SYNCompatibles) + " compatibles con retransmisión (no confirmadas).");
  }
  if (c.ciclosCompletos > 0) {
    d.Evidencias.push_back(n(c.ciclosCompletos) + " ciclos con ERP, CSS y ambos controles observados; " +
                           n(c.anomaliasERPNueva) + " anomalías ERP nueva, " + n(c.anomaliasERPReutilizada) +
                           " en modo reutilizada solicitado, " + n(c.anomaliasControles) +
                           " en CSS/controles.");
  }

  // Each comparison adds 0 or 1, giving the number of patterns seen in two or more cycles. With
  // redLocal 3 and rutaERP 2 the result is 2 and no cause is chosen; with rutaERP 1 it is 1 and
  // the local network is named.
  const int repetidos = (c.redLocal >= 2) + (c.accesoComun >= 2) + (c.rutaERP >= 2) + (c.esperaERP >= 2);
  const std::int64_t anomalias = c.anomaliasERPNueva + c.anomaliasERPReutilizada + c.anomaliasControles;
  const std::int64_t patrones = c.redLocal + c.accesoComun + c.rutaERP + c.esperaERP;

  // Tested first, so at most one of the four branches below can hold and their order does not
  // affect the result. Category and confidence keep their initial "inconcluso" and "baja".
  if (repetidos >= 2) {
    d.Resumen = "Hay síntomas en más de un tramo; no se puede asignar una sola causa.";
    d.Evidencias.push_back("Ciclos compatibles con red local: " + n(c.redLocal) +
                           "; acceso/ruta común: " + n(c.accesoComun) + "; ruta ERP: " + n(c.rutaERP) +
                           "; espera HTTP del ERP: " + n(c.esperaERP) + ".");
  } else if (c.redLocal >= 2) {
    d.Categoria = "red_local_posible";
    d.Confianza = "media";
    d.Resumen = "La red del equipo o su enlace al router puede estar inestable.";
    d.Evidencias.push_back(
        n(c.redLocal) +
        " ciclos con respuestas intermitentes del router y demoras de transporte en los tres destinos.");
    d.Recomendacion =
        "Compare cable con Wi-Fi. El router puede limitar ICMP; confirme con otro equipo y otra red.";
  } else if (c.accesoComun >= 2) {
    d.Categoria = "acceso_o_isp_posible";
    d.Confianza = "media";
    d.Resumen =
        "El acceso a internet o un tramo compartido fuera del equipo puede estar demorando conexiones.";
    d.Evidencias.push_back(n(c.accesoComun) +
                           " ciclos con router respondiente y demoras ERP/Google/Cloudflare.");
    d.Recomendacion =
        "Repita con otra conexión (por ejemplo hotspot), conserve horas UTC y solicite al proveedor revisar el tramo. No prueba un ISP específico.";
  } else if (c.rutaERP >= 2) {
    d.Categoria = "ruta_erp_gcp_posible";
    d.Confianza = "media";
    d.Resumen = "El camino hacia el ERP o su extremo remoto es candidato; otros destinos estaban sanos.";
    d.Evidencias.push_back(n(c.rutaERP) + " ciclos con transporte ERP demorado y controles sanos.");
    d.Recomendacion =
        "Correlacione con contadores del servidor y una red independiente. Los controles no siguen necesariamente la misma ruta hacia GCP.";
  } else if (c.esperaERP >= 2) {
    d.Categoria = "servidor_o_aplicacion_posible";
    d.Confianza = "media";
    d.Resumen =
        "La demora se concentra después de establecer HTTPS; la respuesta de la aplicación o el tramo posterior es candidato.";
    d.Evidencias.push_back(n(c.esperaERP) +
                           " ciclos con TCP/TLS sanos, espera ERP alta y CSS/controles sanos.");
    // Two complete cycles are needed, and not one anomaly anywhere, incomplete cycles and reused
    // connections included. Confidence stays "baja", since a clean window proves little.
    d.Recomendacion =
        "Cruce UTC con telemetría de servidor, workers y tareas. La espera contiene red y cola; no mide PHP ni SQL directamente.";
  } else if (c.ciclosCompletos >= 2 && anomalias == 0) {
    d.Categoria = "sin_anomalia_observada";
    d.Resumen =
        "No se observó la intermitencia en esta ventana; eso no descarta un problema en otro horario.";
    d.Recomendacion = "Si vuelve a ocurrir, anote hora exacta y repita desde cable y otra red.";
  } else {
    // Without anomalies, as after a single clean cycle, the initial summary stands. The evidence
    // below is added when some pattern occurred but none reached two cycles.
    if (anomalias > 0)
      d.Resumen = "Se observó una demora o fallo; las señales disponibles no permiten localizarlo.";
    if (patrones > 0) d.Evidencias.push_back("Un evento aislado no basta para atribuir la causa.");
  }
  return d;
}

}  // namespace trovak
