/*
 * Reduces a report read from a file to one yes or no. The public validator asks the report-level
 * check, which looks at the header fields first and then walks the cycles in order, handing each
 * one the cycle before it. Each cycle in turn checks its samples against its own number and time
 * window. The first rule that fails ends the walk, and nothing is modified or kept between calls.
 */
#include "analisis/importado.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <utility>

namespace trovak {

namespace {

constexpr std::int64_t kSegundoNs = 1'000'000'000;
constexpr std::int64_t kTresHorasNs = 3 * 3600 * kSegundoNs;
constexpr std::size_t kMaxCiclos = 250;
constexpr std::int64_t kMaxNumeroCiclo = 250;
constexpr std::size_t kMaxMuestrasCiclo = 5;
constexpr double kMaxFaseMs = 600'000;

constexpr std::array<std::string_view, 11> kFasesError = {"dns",
                                                          "tcp",
                                                          "tls",
                                                          "http",
                                                          "espera",
                                                          "interno",
                                                          "conexion",
                                                          "descarga",
                                                          "cancelado",
                                                          "modo_no_permitido",
                                                          "destino_no_permitido"};
constexpr std::array<std::string_view, 5> kTiposError = {"http", "timeout", "conexion", "cancelado",
                                                         "certificado"};

// The table size is a template parameter so that both error tables, which differ in length, can be
// passed. An empty value is accepted, so a sample with no recorded error passes.
template <std::size_t N>
bool vacioOEn(const std::string& valor, const std::array<std::string_view, N>& permitidos) {
  if (valor.empty()) return true;
  for (std::string_view p : permitidos) {
    if (valor == p) return true;
  }
  return false;
}

bool destinoConocido(const std::string& destino) {
  for (const DestinoV2& d : destinosV2()) {
    if (d.ID == destino) return true;
  }
  return false;
}

// An absent phase is valid; the range applies just to values that are present.
bool faseValida(const std::optional<double>& ms) { return !ms || msImportadoValido(*ms); }

bool muestraValida(const MuestraV2& m, const CicloV2& c) {
  if (m.Ciclo != c.Numero) return false;
  if (m.InicioUTC.esCero() || m.FinUTC < m.InicioUTC) return false;
  // Allows one second of slack on each side, limits included: for a cycle from 10:00:00 to
  // 10:00:05, a sample may start at 09:59:59 and end at 10:00:06.
  if (m.InicioUTC < c.InicioUTC.mas(-kSegundoNs) || m.FinUTC > c.FinUTC.mas(kSegundoNs)) return false;
  if (m.HTTPStatus < 0 || m.HTTPStatus > 599) return false;
  if (!destinoConocido(m.Destino)) return false;
  if (!(m.Modo == "nueva" || (m.Modo == "reutilizada" && m.Destino == "erp"))) return false;
  for (const auto* fase : {&m.DNSMs, &m.TCPMs, &m.TLSMs, &m.EsperaMs, &m.TTFBMs, &m.DescargaMs, &m.TotalMs}) {
    if (!faseValida(*fase)) return false;
  }
  return vacioOEn(m.FaseError, kFasesError) && vacioOEn(m.TipoError, kTiposError);
}

bool cicloValido(const CicloV2& c, const ReporteV2& r, const CicloV2* previo) {
  const std::int64_t numeroPrevio = previo ? previo->Numero : 0;
  // Numbers must rise strictly, but gaps are accepted: 1, 2, 5 passes and 1, 1 does not. With no
  // previous cycle the comparison is against 0, so the first number is at least 1.
  if (c.Numero <= numeroPrevio || c.Numero > kMaxNumeroCiclo) return false;
  if (c.InicioUTC.esCero() || c.FinUTC < c.InicioUTC || c.InicioUTC < r.InicioUTC.mas(-kSegundoNs))
    return false;
  if (diferenciaNanos(c.FinUTC, r.InicioUTC) > kTresHorasNs) return false;
  // Compares start times alone, so a cycle may begin before the previous one has ended.
  if (previo && c.InicioUTC < previo->InicioUTC) return false;
  if (c.Muestras.size() > kMaxMuestrasCiclo) return false;
  // Unlike the start, the end gets no slack. A report without an end time is bounded by the
  // three-hour limit above.
  if (r.FinUTC && c.FinUTC > *r.FinUTC) return false;
  // The set holds views into the strings of c.Muestras, which outlive it. A cycle may carry one
  // sample per destination and mode pair.
  std::set<std::pair<std::string_view, std::string_view>> vistas;
  for (const MuestraV2& m : c.Muestras) {
    if (!muestraValida(m, c)) return false;
    if (!vistas.emplace(m.Destino, m.Modo).second) return false;
  }
  return true;
}

bool informeValido(const ReporteV2& r) {
  if (r.Esquema != kEsquemaRed) return false;
  if (!r.Consentimiento || !r.ExportadoUTC) return false;
  if (!codigoValidoV2(r.Sesion) || !codigoValidoV2(r.Corrida)) return false;
  if (r.InicioUTC.esCero()) return false;
  if (r.Ciclos.empty() || r.Ciclos.size() > kMaxCiclos) return false;
  if (!validarParametrosV2(r.Parametros)) return false;
  if (r.FinUTC && (*r.FinUTC < r.InicioUTC || diferenciaNanos(*r.FinUTC, r.InicioUTC) > kTresHorasNs)) {
    return false;
  }
  // Points into r.Ciclos, which stays unchanged during the loop; null marks the first cycle.
  const CicloV2* previo = nullptr;
  for (const CicloV2& c : r.Ciclos) {
    if (!cicloValido(c, r, previo)) return false;
    previo = &c;
  }
  return true;
}

}  // namespace

bool codigoValidoV2(std::string_view codigo) {
  if (codigo.size() != 24) return false;
  for (const char c : codigo) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

bool msImportadoValido(double ms) { return std::isfinite(ms) && ms >= 0 && ms <= kMaxFaseMs; }

Resultado<> validarImportadoV2(const ReporteV2& r) {
  if (informeValido(r)) return {};
  return Error{std::string(kErrImportado)};
}

}  // namespace trovak
