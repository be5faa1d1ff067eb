/*
 * Converts instants, held as seconds since 1970 plus nanoseconds, to and from 64-bit nanosecond
 * counts, civil dates and RFC 3339 text. Parsing validates the fields, turns the date into a day
 * count and subtracts the offset; formatting runs the inverse day arithmetic and prints UTC.
 * Seconds are rounded down and nanos kept in 0..999999999, so an instant before 1970 has negative
 * seconds and a fraction that still counts forward.
 */
#include "comun/tiempo.h"

#include <cstdio>
#include <limits>

namespace trovak {

namespace {

constexpr std::int64_t kNanosSeg = 1'000'000'000;

// Días desde 1970-01-01 de una fecha del calendario gregoriano proléptico (H. Hinnant).
std::int64_t diasDesdeCivil(std::int64_t y, unsigned m, unsigned d) {
  // January and February count as the end of the previous year, which puts the leap day last:
  // 2000-02-29 gives yoe 399 and doy 365, and 2000-03-01 gives 0 and 0.
  y -= m <= 2;
  // Rounds down for negative years too, so yoe stays in 0..399: year -1 gives era -1 and yoe 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civilDesdeDias(std::int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes the leap days out before dividing by 365. Without the last term, the final day of an era
  // (doe 146096) would give year 400 instead of 399.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2));
}

bool bisiesto(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int diasDelMes(int y, int m) {
  static constexpr int dias[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && bisiesto(y) ? 29 : dias[m - 1];
}

bool digitos(std::string_view s, std::size_t pos, std::size_t n, int& valor) {
  if (pos + n > s.size()) return false;
  valor = 0;
  for (std::size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    valor = valor * 10 + (s[i] - '0');
  }
  return true;
}

}  // namespace

std::int64_t segundosDesdeCivil(int anio, int mes, int dia, int hora, int minuto, int segundo) {
  return diasDesdeCivil(anio, static_cast<unsigned>(mes), static_cast<unsigned>(dia)) * 86400 + hora * 3600 +
         minuto * 60 + segundo;
}

Tiempo Tiempo::desdeNanos(std::int64_t n) {
  Tiempo t;
  t.segundos = n / kNanosSeg;
  std::int64_t r = n % kNanosSeg;
  // Division truncates towards zero, so a negative remainder borrows a second: -1 ns becomes -1 s
  // and 999999999 ns.
  if (r < 0) {
    r += kNanosSeg;
    t.segundos -= 1;
  }
  t.nanos = static_cast<std::int32_t>(r);
  return t;
}

Tiempo Tiempo::desdeSistema(std::chrono::system_clock::time_point p) {
  return desdeNanos(std::chrono::duration_cast<std::chrono::nanoseconds>(p.time_since_epoch()).count());
}

std::int64_t Tiempo::nanosUnix() const {
  constexpr auto maximo = std::numeric_limits<std::int64_t>::max();
  constexpr auto minimo = std::numeric_limits<std::int64_t>::min();
  // Saturates from 9223372036 seconds up, slightly before the real limit, so that adding nanos
  // can't overflow.
  if (segundos > maximo / kNanosSeg - 1) return maximo;
  if (segundos < minimo / kNanosSeg + 1) return minimo;
  return segundos * kNanosSeg + nanos;
}

Tiempo Tiempo::mas(std::int64_t ns) const {
  Tiempo t = *this;
  t.segundos += ns / kNanosSeg;
  // With nanos in range, the sum lies between -999999999 and 1999999998, so one carry or borrow is
  // enough.
  std::int64_t n = t.nanos + ns % kNanosSeg;
  if (n < 0) {
    n += kNanosSeg;
    t.segundos -= 1;
  } else if (n >= kNanosSeg) {
    n -= kNanosSeg;
    t.segundos += 1;
  }
  t.nanos = static_cast<std::int32_t>(n);
  return t;
}

Tiempo ahoraUTC() { return Tiempo::desdeSistema(std::chrono::system_clock::now()); }

std::int64_t diferenciaNanos(const Tiempo& a, const Tiempo& b) {
  // The 128-bit product can't overflow, whatever the two second counts; the result is then clamped
  // to 64 bits.
  const __int128 d = (static_cast<__int128>(a.segundos) - b.segundos) * kNanosSeg + (a.nanos - b.nanos);
  if (d > std::numeric_limits<std::int64_t>::max()) return std::numeric_limits<std::int64_t>::max();
  if (d < std::numeric_limits<std::int64_t>::min()) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(d);
}

double diferenciaMs(const Tiempo& a, const Tiempo& b) {
  // Subtracting the seconds as integers first keeps the double's precision for the difference.
  return static_cast<double>(a.segundos - b.segundos) * 1e3 + static_cast<double>(a.nanos - b.nanos) / 1e6;
}

std::optional<Tiempo> leerRFC3339(std::string_view s) {
  int y, mo, d, h, mi, se;
  // The length check comes first because the indexes that follow reach up to s[19].
  if (s.size() < 20 || !digitos(s, 0, 4, y) || s[4] != '-' || !digitos(s, 5, 2, mo) || s[7] != '-' ||
      !digitos(s, 8, 2, d) || s[10] != 'T' || !digitos(s, 11, 2, h) || s[13] != ':' ||
      !digitos(s, 14, 2, mi) || s[16] != ':' || !digitos(s, 17, 2, se)) {
    return std::nullopt;
  }
  // The month is checked before diasDelMes uses it as a table index. A leap second (:60) is
  // rejected.
  if (mo < 1 || mo > 12 || d < 1 || d > diasDelMes(y, mo) || h > 23 || mi > 59 || se > 59) {
    return std::nullopt;
  }
  std::size_t p = 19;
  std::int32_t nanos = 0;
  if (s[p] == '.') {
    ++p;
    std::size_t n = 0;
    while (p < s.size() && s[p] >= '0' && s[p] <= '9') {
      // A tenth digit is rejected, not truncated, which also keeps nanos within 32 bits.
      if (++n > 9) return std::nullopt;
      nanos = nanos * 10 + (s[p] - '0');
      ++p;
    }
    if (n == 0) return std::nullopt;
    // Scales the fraction to nanoseconds: ".5" becomes 500000000.
    for (; n < 9; ++n) nanos *= 10;
  }
  int desfase = 0;
  if (p < s.size() && s[p] == 'Z') {
    ++p;
  } else if (p < s.size() && (s[p] == '+' || s[p] == '-')) {
    int oh, om;
    if (!digitos(s, p + 1, 2, oh) || p + 3 >= s.size() || s[p + 3] != ':' || !digitos(s, p + 4, 2, om) ||
        oh > 23 || om > 59) {
      return std::nullopt;
    }
    desfase = (oh * 3600 + om * 60) * (s[p] == '-' ? -1 : 1);
    p += 6;
  } else {
    return std::nullopt;
  }
  if (p != s.size()) return std::nullopt;
  Tiempo t;
  // Local time minus offset gives UTC: 01:00:00+02:00 is 23:00:00 of the previous day, with
  // desfase 7200.
  t.segundos = segundosDesdeCivil(y, mo, d, h, mi, se) - desfase;
  t.nanos = nanos;
  t.desfase = desfase;
  return t;
}

FechaCivil civilUTC(const Tiempo& t) {
  std::int64_t dias = t.segundos / 86400;
  std::int64_t resto = t.segundos % 86400;
  // Rounds down to the day: second -1 is day -1 at 23:59:59.
  if (resto < 0) {
    resto += 86400;
    dias -= 1;
  }
  FechaCivil f{};
  civilDesdeDias(dias, f.Anio, f.Mes, f.Dia);
  f.Hora = static_cast<int>(resto / 3600);
  f.Minuto = static_cast<int>(resto % 3600 / 60);
  f.Segundo = static_cast<int>(resto % 60);
  return f;
}

// Returns the length written, with no terminating null after the Z; desfase doesn't affect the
// text.
std::size_t formatearUTC(const Tiempo& t, char* destino) {
  const FechaCivil f = civilUTC(t);
  std::size_t largo = 19;
  if (f.Anio >= 0 && f.Anio <= 9999) {
    // Camino directo sin printf: los informes escriben miles de instantes por copia.
    const auto dos = [destino](int pos, int v) {
      destino[pos] = static_cast<char>('0' + v / 10);
      destino[pos + 1] = static_cast<char>('0' + v % 10);
    };
    dos(0, f.Anio / 100);
    dos(2, f.Anio % 100);
    destino[4] = '-';
    dos(5, f.Mes);
    destino[7] = '-';
    dos(8, f.Dia);
    destino[10] = 'T';
    dos(11, f.Hora);
    destino[13] = ':';
    dos(14, f.Minuto);
    destino[16] = ':';
    dos(17, f.Segundo);
  } else {
    // The 11 bytes held back are for the point, nine digits and the Z.
    const int n = std::snprintf(destino, kLargoMaxUTC - 11, "%04d-%02d-%02dT%02d:%02d:%02d", f.Anio, f.Mes,
                                f.Dia, f.Hora, f.Minuto, f.Segundo);
    largo = static_cast<std::size_t>(n);
  }
  if (t.nanos != 0) {
    // Fracción de hasta nueve cifras sin ceros finales.
    char* fr = destino + largo;
    fr[0] = '.';
    int n = t.nanos;
    for (int i = 9; i >= 1; --i, n /= 10) fr[i] = static_cast<char>('0' + n % 10);
    // Since nanos isn't zero, the trimming stops at a nonzero digit: 5000000 is laid out as
    // 005000000 and leaves .005.
    std::size_t cifras = 9;
    while (fr[cifras] == '0') --cifras;
    largo += cifras + 1;
  }
  destino[largo++] = 'Z';
  return largo;
}

std::string formatearUTC(const Tiempo& t) {
  char buf[kLargoMaxUTC];
  return std::string(buf, formatearUTC(t, buf));
}

}  // namespace trovak
