/*
 * Prepares what a correlation needs through three independent entry points: a check of the client
 * report, a parser for the server CSV and a clock adjustment. The parser turns the header into
 * column positions once, then converts each row with those positions and the last accepted row,
 * which fixes the time order. The clock adjustment judges the start and end NTP estimates
 * separately before deciding whether to combine them, use one or correct nothing. No mutable state
 * is shared between the three.
 */
#include "analisis/telemetria.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>
#include <utility>

#include "analisis/reglas_correlacion.h"
#include "comun/csv.h"

namespace trovak {

namespace {

constexpr std::size_t kMaxCiclosCorrelacion = 1500;
constexpr std::size_t kMaxMuestrasCicloCorrelacion = 10;
constexpr double kMaxFaseCorrelacionMs = 86'400'000;
constexpr std::size_t kMaxColumnasCSV = 256;
constexpr std::size_t kMaxCaracteresBoot = 128;
constexpr double kMaxRelojMs = 604'800'000;  // siete días
constexpr double kNsPorMs = 1e6;

constexpr std::string_view kNotaEnvolvente =
    "Corrección UTC con la envolvente de las estimaciones NTP de inicio y fin. No mide el desfase del servidor ni garantiza ausencia de saltos de reloj.";
constexpr std::string_view kNotaUnaEstimacion =
    "Corrección aproximada con una estimación NTP; su incertidumbre no acota la deriva de toda la sesión ni el reloj del servidor.";
constexpr std::string_view kNotaSinNTP =
    "Reloj sin verificar mediante NTP. Se usa la marca UTC del equipo como referencia aproximada, con desfase desconocido; no demuestra coincidencia exacta.";

constexpr std::array<std::string_view, 10> kFasesErrorCorrelacion = {
    "dns", "tcp", "tls", "http", "espera", "interno", "conexion", "descarga", "cancelado", "cancelada"};

bool faseErrorCorrelacion(const std::string& fase) {
  if (fase.empty()) return true;
  for (std::string_view f : kFasesErrorCorrelacion) {
    if (fase == f) return true;
  }
  return false;
}

bool destinoConocido(const std::string& destino) {
  for (const DestinoV2& d : destinosV2()) {
    if (d.ID == destino) return true;
  }
  return false;
}

bool faseCorrelacion(const std::optional<double>& ms) {
  return !ms || (std::isfinite(*ms) && *ms >= 0 && *ms <= kMaxFaseCorrelacionMs);
}

bool muestraCorrelacion(const MuestraV2& m, const CicloV2& c) {
  if (!destinoConocido(m.Destino) || (m.Modo != "nueva" && m.Modo != "reutilizada")) return false;
  if (m.Ciclo != c.Numero) return false;
  if (!fechaCorrelacionV2(m.InicioUTC) || !fechaCorrelacionV2(m.FinUTC)) return false;
  // The sample must lie entirely inside its cycle, with no slack; touching either limit is
  // accepted.
  if (m.InicioUTC < c.InicioUTC || m.FinUTC < m.InicioUTC || m.FinUTC > c.FinUTC) return false;
  if (!faseErrorCorrelacion(m.FaseError)) return false;
  for (const auto* fase : {&m.DNSMs, &m.TCPMs, &m.TLSMs, &m.EsperaMs, &m.TTFBMs, &m.DescargaMs, &m.TotalMs}) {
    if (!faseCorrelacion(*fase)) return false;
  }
  return true;
}

bool informeCorrelacion(const ReporteV2& r) {
  if (r.Esquema != kEsquemaRed || !codigoValidoCorrelacionV2(r.Sesion) ||
      !codigoValidoCorrelacionV2(r.Corrida) || !fechaCorrelacionV2(r.InicioUTC)) {
    return false;
  }
  if (r.Ciclos.empty() || r.Ciclos.size() > kMaxCiclosCorrelacion) return false;
  const bool terminado = r.Estado == "completado" || r.Estado == "detenido";
  // State and end time must agree: a finished report needs an end and a running one must not have
  // it. Any other state is rejected.
  if (!(terminado && r.FinUTC) && !(r.Estado == "en_curso" && !r.FinUTC)) return false;
  if (r.FinUTC && (!fechaCorrelacionV2(*r.FinUTC) || *r.FinUTC < r.InicioUTC)) return false;

  // Earliest instant at which the next cycle may start: first the report start, then the end of
  // each accepted cycle. Cycles may therefore touch but not overlap: after one that ends at
  // 10:00:05, the next may start at 10:00:05 but not at 10:00:04.
  Tiempo cota = r.InicioUTC;
  std::int64_t numeroPrevio = 0;
  for (const CicloV2& c : r.Ciclos) {
    if (c.Numero <= numeroPrevio) return false;
    if (!fechaCorrelacionV2(c.InicioUTC) || !fechaCorrelacionV2(c.FinUTC)) return false;
    if (c.InicioUTC < cota || c.FinUTC < c.InicioUTC) return false;
    if (r.FinUTC && c.FinUTC > *r.FinUTC) return false;
    if (c.Muestras.size() > kMaxMuestrasCicloCorrelacion) return false;
    std::set<std::pair<std::string_view, std::string_view>> vistas;
    for (const MuestraV2& m : c.Muestras) {
      if (!muestraCorrelacion(m, c) || !vistas.emplace(m.Destino, m.Modo).second) return false;
    }
    numeroPrevio = c.Numero;
    cota = c.FinUTC;
  }
  return true;
}

Error error(std::string_view texto) { return Error{std::string(texto)}; }

// A fixed list of ASCII blanks, so the result does not depend on the locale.
bool espacio(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Returns a view into the same memory, so the source text must outlive the result. Text made up of
// blanks alone becomes empty.
std::string_view recortar(std::string_view s) {
  while (!s.empty() && espacio(s.front())) s.remove_prefix(1);
  while (!s.empty() && espacio(s.back())) s.remove_suffix(1);
  return s;
}

// Caracteres UTF-8 (bytes que no son de continuación).
std::size_t caracteres(std::string_view s) {
  std::size_t n = 0;
  for (const char c : s) {
    // Continuation bytes have the form 10xxxxxx. For example, "ñ" is C3 B1: C3 is counted, B1 is
    // not, and the result is one character.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  }
  return n;
}

// Entero decimal sin signo de 64 bits, solo dígitos.
std::optional<std::uint64_t> natural64(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  const auto [fin, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 10);
  // Both conditions are needed: ec reports text with no leading digit or a value above 64 bits,
  // while fin shows whether anything was left over. "12x" converts to 12 without an error but
  // stops at the x, so it is rejected.
  if (ec != std::errc() || fin != s.data() + s.size()) return std::nullopt;
  return v;
}

// The largest size_t cannot be a real position, because the header is limited to 256 columns.
constexpr std::size_t kSinColumna = static_cast<std::size_t>(-1);

// Posiciones en la cabecera de las columnas que se leen.
struct ColumnasCSV {
  std::size_t marca = kSinColumna;
  std::size_t boot = kSinColumna;
  // Has no initial value; leerCabecera fills it with kSinColumna before looking for names.
  std::array<std::size_t, kContadoresServidor.size()> contadores;
};

Resultado<ColumnasCSV> leerCabecera(const std::vector<std::string>& nombres) {
  if (nombres.size() > kMaxColumnasCSV) return error(kErrCabeceraCSV);
  std::set<std::string_view> vistos;
  for (const std::string& n : nombres) {
    // Applies to columns that are not read as well: one empty or repeated name invalidates the
    // whole header. Names are compared exactly, without trimming.
    if (n.empty() || !vistos.insert(n).second) return error(kErrCabeceraRepetida);
  }
  ColumnasCSV col;
  col.contadores.fill(kSinColumna);
  // Columns are found by name, so their order is free and unknown ones are ignored.
  for (std::size_t i = 0; i < nombres.size(); ++i) {
    if (nombres[i] == "timestamp_utc") col.marca = i;
    if (nombres[i] == "boot_id") col.boot = i;
    for (std::size_t k = 0; k < kContadoresServidor.size(); ++k) {
      if (nombres[i] == kContadoresServidor[k]) col.contadores[k] = i;
    }
  }
  bool completas = col.marca != kSinColumna && col.boot != kSinColumna;
  // Checks just the leading entries of kContadoresServidor, so the mandatory counters must stay
  // first in that array. A missing optional column keeps kSinColumna and gives rows without that
  // value.
  for (std::size_t k = 0; k < kContadoresObligatorios; ++k)
    completas = completas && col.contadores[k] != kSinColumna;
  if (!completas) return error(kErrColumnasCSV);
  return col;
}

// Convierte una línea de datos; `previa` es la fila anterior, si la hay.
Resultado<> leerFila(const std::vector<std::string>& celdas, const ColumnasCSV& col,
                     const filaServidorV2* previa, filaServidorV2& fila) {
  // The positions in col must exist in celdas, since they are used here without a bounds check.
  const auto t = leerRFC3339(recortar(celdas[col.marca]));
  const std::string_view boot = recortar(celdas[col.boot]);
  // t is tested before it is dereferenced. The comparison with the previous row is strict, so two
  // rows with the same timestamp are an error. The boot limit counts characters, not bytes.
  if (!t || !fechaCorrelacionV2(*t) || boot.empty() || caracteres(boot) > kMaxCaracteresBoot ||
      (previa && *t <= previa->t)) {
    return error(kErrMarcaCSV);
  }
  fila.t = *t;
  fila.boot.assign(boot);
  for (std::size_t k = 0; k < kContadoresServidor.size(); ++k) {
    // An absent column and a blank cell both end up as empty text, so they follow the same path
    // below: an error for a mandatory counter, no value for an optional one.
    const std::string_view celda =
        col.contadores[k] == kSinColumna ? "" : recortar(celdas[col.contadores[k]]);
    fila.valores[k].reset();
    if (celda.empty()) {
      if (k < kContadoresObligatorios) return error(kErrContadorTCP);
      continue;
    }
    fila.valores[k] = natural64(celda);
    // Blank is the one way to leave an optional counter out; text such as "-1" or "n/a" rejects
    // the whole file.
    if (!fila.valores[k]) return error(kErrMetricaCSV);
  }
  return {};
}

// Rounds to the nearest nanosecond. Callers pass offsets limited to seven days, about 6e14 ns,
// which fits in 64 bits.
std::int64_t msANs(double ms) { return std::llround(ms * kNsPorMs); }
// Rounds up and adds one nanosecond so that the conversion does not narrow the margin, even after
// the offset itself was rounded: 1.5 ms becomes 1,500,001 ns.
std::int64_t margenANs(double ms) { return static_cast<std::int64_t>(std::ceil(ms * kNsPorMs)) + 1; }

}  // namespace

std::optional<std::uint64_t> filaServidorV2::valor(std::string_view columna) const {
  for (std::size_t k = 0; k < kContadoresServidor.size(); ++k) {
    if (kContadoresServidor[k] == columna) return valores[k];
  }
  return std::nullopt;
}

Resultado<> validarReporteCorrelacionV2(const ReporteV2& r) {
  if (informeCorrelacion(r)) return {};
  return error(kErrInformeCorrelacion);
}

Resultado<std::vector<filaServidorV2>> leerCSVCorrelacionV2(std::string_view csv) {
  if (csv.empty() || csv.size() > kMaxBytesCSVServidor) return error(kErrCSVVacio);
  // Removes the UTF-8 byte order mark; otherwise its three bytes would stick to the first column
  // name, which would then match nothing.
  if (csv.substr(0, 3) == "\xEF\xBB\xBF") csv.remove_prefix(3);

  LectorCSV lector(csv, 0, kMaxColumnasCSV);
  std::vector<std::string> celdas;
  if (lector.leer(celdas) != LecturaCSV::linea) return error(kErrCabeceraCSV);
  auto cabecera = leerCabecera(celdas);
  if (auto* e = std::get_if<Error>(&cabecera)) return std::move(*e);
  const ColumnasCSV col = std::get<ColumnasCSV>(cabecera);

  std::vector<filaServidorV2> filas;
  // Cota de las filas por los saltos de línea: una sola reserva en lugar de crecer.
  filas.reserve(std::min<std::size_t>(static_cast<std::size_t>(std::count(csv.begin(), csv.end(), '\n')) + 1,
                                      kMaxFilasCSVServidor));
  for (;;) {
    const LecturaCSV lectura = lector.leer(celdas);
    if (lectura == LecturaCSV::fin) break;
    if (lectura != LecturaCSV::linea) return error(kErrFormatoCSV);
    // Tested before converting the row, so exactly 15,000 rows are accepted and the next one is an
    // error.
    if (filas.size() == kMaxFilasCSVServidor) return error(kErrFilasCSV);
    filaServidorV2 fila;
    // The pointer to the last row is taken again on each turn and used before push_back, so growth
    // of the vector cannot leave it dangling.
    if (auto r = leerFila(celdas, col, filas.empty() ? nullptr : &filas.back(), fila); !r)
      return std::move(r).error();
    filas.push_back(std::move(fila));
  }
  if (filas.empty()) return error(kErrSinMuestrasCSV);
  return filas;
}

EstimacionReloj estimacionRelojCorrelacionV2(const std::optional<RelojV2>& reloj) {
  if (!reloj || reloj->Estado != "estimado_ntp" || !reloj->OffsetMs || !reloj->IncertidumbreMs) return {};
  if (!fechaCorrelacionV2(reloj->MarcaUTC)) return {};
  const double o = *reloj->OffsetMs;
  const double u = *reloj->IncertidumbreMs;
  // The isfinite tests here and below are needed because comparisons with NaN are false: without
  // them a NaN would pass the range limits.
  if (!std::isfinite(o) || std::fabs(o) > kMaxRelojMs) return {};
  if (!std::isfinite(u) || u < 0 || u > kMaxRelojMs) return {};
  return {true, o, u};
}

AjusteReloj ajustarRelojCorrelacionV2(const ReporteV2& r) {
  // El inicio cuenta si se tomó antes de la primera medición; el fin, después de la última.
  const EstimacionReloj ini = estimacionRelojCorrelacionV2(r.RelojInicio);
  // Usable comes first because it also guarantees that RelojInicio has a value, which makes the
  // dereferences that follow valid. The same holds for RelojFin below.
  const bool cuentaInicio = ini.Usable && !r.Ciclos.empty() && r.RelojInicio->MarcaUTC >= r.InicioUTC &&
                            r.RelojInicio->MarcaUTC <= r.Ciclos.front().InicioUTC;
  const EstimacionReloj fin = estimacionRelojCorrelacionV2(r.RelojFin);
  const bool cuentaFin = fin.Usable && r.FinUTC && !r.Ciclos.empty() && r.RelojFin->MarcaUTC <= *r.FinUTC &&
                         r.RelojFin->MarcaUTC >= r.Ciclos.back().FinUTC;

  AjusteReloj a;
  // If both estimates count but the end mark precedes the start mark, they are not combined and
  // the next branch uses the start one.
  if (cuentaInicio && cuentaFin && r.RelojFin->MarcaUTC >= r.RelojInicio->MarcaUTC) {
    // Takes the smallest interval that contains both estimates. With 10 ± 5 ms at the start and 20
    // ± 8 ms at the end, [5, 15] and [12, 28] give [5, 28]: an offset of 16.5 ms and a margin of
    // 11.5 ms, stored as 16,500,000 and 11,500,001 ns.
    const double lo = std::min(ini.OffsetMs - ini.IncertidumbreMs, fin.OffsetMs - fin.IncertidumbreMs);
    const double hi = std::max(ini.OffsetMs + ini.IncertidumbreMs, fin.OffsetMs + fin.IncertidumbreMs);
    a.Corregido = true;
    a.Aproximado = false;
    a.OffsetNs = msANs((hi + lo) / 2);
    a.MargenNs = margenANs((hi - lo) / 2);
    a.Nota = kNotaEnvolvente;
  } else if (cuentaInicio || cuentaFin) {
    const EstimacionReloj& e = cuentaInicio ? ini : fin;
    a.Corregido = true;
    a.Aproximado = true;
    a.OffsetNs = msANs(e.OffsetMs);
    a.MargenNs = margenANs(e.IncertidumbreMs);
    a.Nota = kNotaUnaEstimacion;
  } else {
    // The other fields keep their defaults: no correction, approximate, zero offset and margin.
    a.Nota = kNotaSinNTP;
  }
  return a;
}

}  // namespace trovak
