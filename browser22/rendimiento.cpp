/*
 * Unwraps the JSON string, cuts it at each "|", converts the pieces and then checks them against
 * each other, giving up with nullopt at the first stage that fails. The converters numero and
 * entero share one ok flag that they only ever lower, so a batch of fields is read before one test
 * covers it. Some limits come from fields already read, so the order of the reads matters.
 */
#include "rendimiento.h"

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>
#include <vector>

namespace trovak::browser22 {

namespace {

constexpr std::size_t kLargoMaxResultado = 1024;
constexpr std::int64_t kMaxEnteroSeguro = 9'007'199'254'740'991;  // 2^53 − 1
constexpr double kMaxServerTiming = 7'200'000;

bool soloDigitos(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Campo de tiempo: "-" es nulo; si no, dígitos con a lo sumo un punto decimal (sin signo,
// exponente ni espacios), finito y entre 0 y `maximo`. `ok` queda en false si no cumple.
std::optional<double> numero(std::string_view s, double maximo, bool& ok) {
  if (s == "-") return std::nullopt;
  const std::size_t punto = s.find('.');
  // The shape is checked first because from_chars alone would take "1e5" or "inf" and would stop
  // quietly at trailing text. "12.5" passes; "12." and ".5" fail on their empty half, and "1.2.3"
  // fails on the second point.
  const bool forma = punto == std::string_view::npos
                         ? soloDigitos(s)
                         : soloDigitos(s.substr(0, punto)) && soloDigitos(s.substr(punto + 1));
  double v = 0;
  if (!forma || std::from_chars(s.data(), s.data() + s.size(), v).ec != std::errc() || !std::isfinite(v) ||
      v < 0 || v > maximo) {
    ok = false;
    return std::nullopt;
  }
  return v;
}

// Entero: solo dígitos, entre 0 y `maximo`.
std::int64_t entero(std::string_view s, std::int64_t maximo, bool& ok) {
  std::int64_t v = 0;
  // No lower bound is tested, since soloDigitos leaves no room for a sign; a number beyond 64 bits
  // comes back as an error in ec.
  if (!soloDigitos(s) || std::from_chars(s.data(), s.data() + s.size(), v).ec != std::errc() || v > maximo) {
    ok = false;
    return 0;
  }
  return v;
}

// Dos hitos en orden, con 2 ms de tolerancia, cuando ambos están.
bool ordenados(const std::optional<double>& a, const std::optional<double>& b) {
  return !a || !b || *a <= *b + 2;
}

}  // namespace

std::optional<MuestraRendimiento> ParsePerf(std::string_view resultado, double transcurridoMs) {
  // Written as a negation so that NaN is rejected too.
  if (resultado.empty() || resultado.size() > kLargoMaxResultado || !(transcurridoMs >= 0))
    return std::nullopt;
  std::string texto;
  try {
    const auto valor = nlohmann::json::parse(resultado);
    if (!valor.is_string()) return std::nullopt;
    texto = valor.get<std::string>();
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
  if (texto.empty()) return std::nullopt;

  std::vector<std::string_view> c;
  const std::string_view t(texto);
  // Empty pieces are kept, so 19 separators always give 20 fields.
  for (std::size_t desde = 0;;) {
    const std::size_t fin = t.find('|', desde);
    c.push_back(t.substr(desde, fin == std::string_view::npos ? std::string_view::npos : fin - desde));
    if (fin == std::string_view::npos) break;
    desde = fin + 1;
  }
  if (c.size() != 20 || c[0] != "1") return std::nullopt;

  bool ok = true;
  const double tope = transcurridoMs + 2;
  MuestraRendimiento m;
  m.DNSMs = numero(c[1], tope, ok);
  m.TCPMs = numero(c[2], tope, ok);
  m.TLSMs = numero(c[3], tope, ok);
  m.TTFBMs = numero(c[4], tope, ok);
  m.DOMMs = numero(c[5], tope, ok);
  m.LoadMs = numero(c[6], tope, ok);
  m.QuietudMs = numero(c[7], tope, ok);
  // TTFB and load are also compared directly, because a missing DOM time lets both of its own
  // comparisons pass.
  if (!ok || !ordenados(m.TTFBMs, m.DOMMs) || !ordenados(m.TTFBMs, m.LoadMs) || !ordenados(m.DOMMs, m.LoadMs))
    return std::nullopt;

  m.Recursos = entero(c[8], 3000, ok);
  m.BytesTransferidos = entero(c[9], kMaxEnteroSeguro, ok);
  m.BytesCodificados = entero(c[10], kMaxEnteroSeguro, ok);
  // Each count caps the next: with 40 resources and 35 visible states, 36 errors reject the
  // sample.
  m.RecursosEstadoObservable = entero(c[11], m.Recursos, ok);
  m.HTTPErroresRecursos = entero(c[12], m.RecursosEstadoObservable, ok);
  const std::int64_t limitados = entero(c[13], 1, ok);
  const std::int64_t tipoLento = entero(c[14], 7, ok);
  m.AjaxRecursos = entero(c[16], m.Recursos, ok);
  const std::int64_t tipoServidor = entero(c[18], 3, ok);
  m.RecursoMasLentoMs = numero(c[15], tope, ok);
  m.AjaxMaxMs = numero(c[17], tope, ok);
  m.ServerTimingMs = numero(c[19], kMaxServerTiming, ok);
  if (!ok) return std::nullopt;

  // Type 0 and a "-" duration must come together: "3|-" and "0|12" are both rejected.
  if ((tipoLento == 0) != !m.RecursoMasLentoMs) return std::nullopt;
  if (tipoLento != 0 && m.Recursos == 0) return std::nullopt;
  if (m.AjaxRecursos == 0 && m.AjaxMaxMs) return std::nullopt;
  if ((tipoServidor == 0) != !m.ServerTimingMs) return std::nullopt;

  // Index 0 is not read, thanks to the tests for 0 below. The limits 7 and 3 given to entero are
  // the last indexes of these two tables, so they must change together.
  static constexpr const char* kTiposRecurso[] = {nullptr,  "script", "css",   "imagen",
                                                  "fuente", "ajax",   "media", "otro"};
  static constexpr const char* kTiposServidor[] = {nullptr, "total", "server", "app"};
  m.RecursosLimitados = limitados == 1;
  if (tipoLento != 0) m.RecursoMasLentoTipo = kTiposRecurso[tipoLento];
  if (tipoServidor != 0) m.ServerTimingTipo = kTiposServidor[tipoServidor];
  return m;
}

}  // namespace trovak::browser22
