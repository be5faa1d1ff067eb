#include "analisis/correlacion.h"

#include <algorithm>
#include <utility>

#include "analisis/diagnostico.h"
#include "analisis/importado.h"
#include "red/reporte_json.h"

namespace trovak {

namespace {

// The comparison is strict, so rows exactly 45 s apart do not count as a gap.
constexpr std::int64_t kHuecoNs = 45'000'000'000;  // filas más separadas dejan un hueco
constexpr double kBytesPorMiB = 1'048'576;

constexpr std::string_view kNotaSinDatos = "No hay muestras de servidor que cubran la ventana del intento.";
constexpr std::string_view kNotaAmbiguo =
    "La ventana del intento y del reloj abarca varios intervalos de servidor; no se asigna a ninguno en particular.";
constexpr std::string_view kNotaReinicio =
    "Cambió el arranque entre muestras de servidor; los deltas no se calculan. Solo se conservan los valores observados en los extremos.";
constexpr std::string_view kNotaObservado =
    "Contadores agregados del servidor entre extremos; las colas y conntrack se observan solo en los extremos. No identifican esta conexión ni prueban causalidad.";
constexpr std::string_view kSufijoAproximado = " La alineación temporal es aproximada.";
constexpr std::string_view kSufijoHueco =
    " Hay un hueco superior a 45 s; los deltas cubren todo el intervalo, no su interior.";
constexpr std::string_view kSufijoParcial = " Uno o más contadores TCP disminuyeron y se dejaron sin delta.";
constexpr std::string_view kSufijoControl =
    " El archivo contiene telemetría de Trovak, no del destino de control; solo sirve como contexto temporal.";

// These strings must match the ones medirIntervalo assigns. The remaining states, "sin_datos",
// "ambiguo" and "reinicio", count as uncovered.
bool estadoObservado(std::string_view estado) {
  return estado == "observado" || estado == "aproximado" || estado == "con_hueco" ||
         estado == "aproximado_con_hueco" || estado == "parcial";
}

// Evento del intervalo [antes, despues]: extremos, colas y conntrack, y luego los
// contadores si el servidor no se reinició entre las dos filas.
void medirIntervalo(EventoCorrelacionV2& e, const filaServidorV2& antes, const filaServidorV2& despues,
                    bool aproximado) {
  // The values at both ends are stored before the boot check, so they survive a restart even
  // though the deltas do not.
  e.ServidorDesdeUTC = antes.t;
  e.ServidorHastaUTC = despues.t;
  e.Hueco = diferenciaNanos(despues.t, antes.t) > kHuecoNs;
  e.QDesde = antes.valor("listen443_recvq_sum");
  e.QHasta = despues.valor("listen443_recvq_sum");
  e.ConntrackDesde = antes.valor("nf_conntrack_count");
  e.ConntrackHasta = despues.valor("nf_conntrack_count");
  e.ConntrackMaxDesde = antes.valor("nf_conntrack_max");
  e.ConntrackMaxHasta = despues.valor("nf_conntrack_max");
  // Kernel counters start again at boot, so a difference across two boots would mean nothing.
  // Returning here leaves every delta empty.
  if (antes.boot != despues.boot) {
    e.EstadoCobertura = "reinicio";
    e.Nota = kNotaReinicio;
    return;
  }
  e.ListenDropsDelta = deltaServidorV2(antes, despues, "TcpExt_ListenDrops");
  e.ListenOverflowsDelta = deltaServidorV2(antes, despues, "TcpExt_ListenOverflows");
  e.SynRetransDelta = deltaServidorV2(antes, despues, "TcpExt_TCPSynRetrans");
  e.SwapoutMiB = swapServidorV2(antes, despues);
  e.PSIMemSomePct = psiServidorV2(antes, despues, "psi_memory_some_total");
  e.PSIMemFullPct = psiServidorV2(antes, despues, "psi_memory_full_total");

  e.EstadoCobertura = "observado";
  e.Nota = kNotaObservado;
  // From here the state is overwritten while the notes accumulate. An approximate clock with rows
  // 60 s apart ends as "aproximado_con_hueco" with both suffixes.
  if (aproximado) {
    e.EstadoCobertura = "aproximado";
    e.Nota += kSufijoAproximado;
  }
  if (e.Hueco) {
    e.EstadoCobertura = aproximado ? "aproximado_con_hueco" : "con_hueco";
    e.Nota += kSufijoHueco;
  }
  // "parcial" replaces whichever state was set above, but Hueco and the earlier suffixes remain.
  // Missing swap or PSI values do not lead to this state.
  if (!e.ListenDropsDelta || !e.ListenOverflowsDelta || !e.SynRetransDelta) {
    e.EstadoCobertura = "parcial";
    e.Nota += kSufijoParcial;
  }
  if (e.Destino == "google" || e.Destino == "cloudflare") e.Nota += kSufijoControl;
}

}  // namespace

// Gives no value if the boots differ, a counter is absent or it went down. The last check comes
// before the unsigned subtraction, where 5 - 7 would wrap to a huge number.
std::optional<std::uint64_t> deltaServidorV2(const filaServidorV2& antes, const filaServidorV2& despues,
                                             std::string_view contador) {
  if (antes.boot != despues.boot) return std::nullopt;
  const auto a = antes.valor(contador);
  const auto d = despues.valor(contador);
  if (!a || !d || *d < *a) return std::nullopt;
  return *d - *a;
}

// PSI totals are in microseconds, hence the division of the nanoseconds by 1000. An increase of
// 1,500,000 over 30 s is 1,500,000 / 30,000,000 * 100 = 5 %.
std::optional<double> psiServidorV2(const filaServidorV2& antes, const filaServidorV2& despues,
                                    std::string_view columna) {
  const auto aumento = deltaServidorV2(antes, despues, columna);
  const std::int64_t intervaloNs = diferenciaNanos(despues.t, antes.t);
  if (!aumento || intervaloNs <= 0) return std::nullopt;
  const double pct = static_cast<double>(*aumento) / (static_cast<double>(intervaloNs) / 1000) * 100;
  // Values out of range are dropped, not clamped to 0 or 100.
  if (pct < 0 || pct > 100) return std::nullopt;
  return pct;
}

// Converts pages swapped out to MiB: 512 pages of 4096 bytes are 2 MiB. The page size must be
// nonzero and the same in both rows, since one size is applied to the whole increase.
std::optional<double> swapServidorV2(const filaServidorV2& antes, const filaServidorV2& despues) {
  const auto paginas = deltaServidorV2(antes, despues, "vm_pswpout");
  const auto tamanoAntes = antes.valor("page_size_bytes");
  const auto tamanoDespues = despues.valor("page_size_bytes");
  if (!paginas || !tamanoAntes || !tamanoDespues || *tamanoAntes == 0 || *tamanoAntes != *tamanoDespues) {
    return std::nullopt;
  }
  // En reales: el producto de dos contadores de 64 bits puede desbordar un entero.
  return static_cast<double>(*paginas) * static_cast<double>(*tamanoAntes) / kBytesPorMiB;
}

// The rows must be in ascending time order for the binary search. The event starts as "sin_datos",
// so the early returns for an uncovered window need set nothing more.
EventoCorrelacionV2 asociarEventoV2(const std::vector<filaServidorV2>& filas, const AjusteReloj& ajuste,
                                    const MuestraV2& m) {
  EventoCorrelacionV2 e;
  e.HoraClienteUTC = m.InicioUTC;
  e.Destino = m.Destino;
  e.Modo = m.Modo;
  e.Ciclo = m.Ciclo;
  e.TCPMs = m.TCPMs;
  e.TLSMs = m.TLSMs;
  e.EsperaMs = m.EsperaMs;
  e.TTFBMs = m.TTFBMs;
  e.FaseError = m.FaseError;
  e.EstadoCobertura = "sin_datos";
  e.Nota = kNotaSinDatos;

  Tiempo inicio = m.InicioUTC;
  Tiempo fin = m.FinUTC;
  // The offset applies only to a corrected clock, but the margin below widens the window in either
  // case.
  if (ajuste.Corregido) {
    inicio = inicio.mas(ajuste.OffsetNs);
    fin = fin.mas(ajuste.OffsetNs);
    e.HoraCorregidaUTC = inicio;
  }
  const Tiempo ventanaInicio = inicio.mas(-ajuste.MargenNs);
  const Tiempo ventanaFin = fin.mas(ajuste.MargenNs);
  // The whole window must lie within the rows. This also guarantees that the search below finds a
  // row.
  if (filas.size() < 2 || ventanaInicio < filas.front().t || ventanaFin > filas.back().t) return e;

  // Primera fila no anterior al final de la ventana: la fila de después.
  const auto despues = std::lower_bound(filas.begin(), filas.end(), ventanaFin,
                                        [](const filaServidorV2& f, const Tiempo& t) { return f.t < t; });
  // A window of zero length on the first row has no earlier row to pair with, and std::prev would
  // step before the beginning.
  if (despues == filas.begin()) return e;
  const auto antes = std::prev(despues);
  // With rows at 10, 20 and 30 s, a window of 12 to 18 fits 10-20, but 18 to 22 starts before the
  // row at 20 and is ambiguous. An instant exactly at 20 is too, because it touches both
  // intervals.
  if (ventanaInicio < antes->t || (ventanaInicio == ventanaFin && ventanaFin == despues->t)) {
    e.EstadoCobertura = "ambiguo";
    e.Nota = kNotaAmbiguo;
    return e;
  }
  medirIntervalo(e, *antes, *despues, ajuste.Aproximado);
  return e;
}

Resultado<CorrelacionV2> correlacionarV2(std::string_view csv, const ReporteV2& r) {
  if (auto v = validarReporteCorrelacionV2(r); !v) return std::move(v).error();
  auto lectura = leerCSVCorrelacionV2(csv);
  if (auto* e = std::get_if<Error>(&lectura)) return std::move(*e);
  const auto& filas = std::get<std::vector<filaServidorV2>>(lectura);
  const AjusteReloj ajuste = ajustarRelojCorrelacionV2(r);

  CorrelacionV2 c;
  c.Sesion = r.Sesion;
  c.Corrida = r.Corrida;
  c.NotaReloj = ajuste.Nota;
  std::size_t anomalas = 0;
  for (const CicloV2& ciclo : r.Ciclos) {
    anomalas +=
        static_cast<std::size_t>(std::count_if(ciclo.Muestras.begin(), ciclo.Muestras.end(), anomalaV2));
  }
  c.Eventos.reserve(anomalas);
  const auto antes = [](const EventoCorrelacionV2& a, const EventoCorrelacionV2& b) {
    return a.HoraClienteUTC < b.HoraClienteUTC;
  };
  for (const CicloV2& ciclo : r.Ciclos) {
    const std::size_t desde = c.Eventos.size();
    for (const MuestraV2& m : ciclo.Muestras) {
      if (!anomalaV2(m)) continue;
      EventoCorrelacionV2 e = asociarEventoV2(filas, ajuste, m);
      ++c.Cobertura.Eventos;
      if (estadoObservado(e.EstadoCobertura)) {
        ++c.Cobertura.Observados;
        if (e.Hueco) ++c.Cobertura.ConHueco;
      } else {
        ++c.Cobertura.SinCobertura;
      }
      c.Eventos.push_back(std::move(e));
    }
    // Los ciclos comprobados no se solapan y sus muestras caen dentro de ellos: basta
    // ordenar dentro de cada ciclo (pocos eventos) en lugar de mover toda la lista.
    std::stable_sort(c.Eventos.begin() + static_cast<std::ptrdiff_t>(desde), c.Eventos.end(), antes);
  }
  if (!std::is_sorted(c.Eventos.begin(), c.Eventos.end(), antes)) {
    std::stable_sort(c.Eventos.begin(), c.Eventos.end(), antes);
  }
  return c;
}

std::string correlacionRedJSON(const CorrelacionV2& c) {
  // Un evento ocupa menos de 1 KiB: reservar evita recopiar la salida al crecer.
  return textoJSON(c, 1024 + c.Eventos.size() * 1024);
}

}  // namespace trovak
