/*
 * Tests the correlation of a network report with server counters in three stages: validating the
 * report, reading the server CSV, and deriving a clock correction from NTP estimates. The first
 * two stages use tables of edits or inputs with the exact error text expected, which also pins
 * down which check wins when an input breaks several. The clock tests first decide whether a
 * single estimate is usable, then how the start and end estimates combine. Report and clock cases
 * start from informeBase, whose run lasts from 10:00:00 to 10:00:43, with cycles at
 * 10:00:01-10:00:11 and 10:00:31-10:00:41.
 */
#include "analisis/telemetria.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <variant>

#include "analisis/importado.h"
#include "informe_prueba.h"

namespace trovak {
namespace {

using prueba::hora;
using prueba::informeBase;
using prueba::kMs;
using prueba::kSeg;

// Every rejection by the report validator gives this same text, so the name of the case is what
// tells which rule was being tested.
const std::string kErrInforme = "informe de medición inválido o con marcas de tiempo incoherentes";

// Sample 1 is erp/nueva in the order cicloBase uses. The reference is into the vector and is lost
// if Muestras reallocates.
MuestraV2& erpNueva(ReporteV2& r, std::size_t ciclo = 0) { return r.Ciclos[ciclo].Muestras[1]; }

// El mismo instante escrito con otro desfase.
Tiempo conDesfase(Tiempo t, std::int32_t desfase) {
  // The offset is in seconds, so 7200 is +02:00. The argument is a copy, so the caller's time
  // stays as it was until the result is assigned back.
  t.desfase = desfase;
  return t;
}

TEST(ValidarReporteCorrelacionV2, UnaReglaRotaPorCaso) {
  struct Caso {
    const char* nombre;
    std::function<void(ReporteV2&)> cambiar;
    bool valido;
  };
  // State and end go together here: en_curso must have no end, completado must have one, and
  // detenido is accepted with one. Times must also carry a zero offset, even when the instant
  // itself is right.
  const Caso casos[] = {
      {"base", [](ReporteV2&) {}, true},
      {"esquema distinto", [](ReporteV2& r) { r.Esquema = "quelmar/3"; }, false},
      {"sesión en mayúsculas", [](ReporteV2& r) { r.Sesion = "0123456789ABCDEF01234567"; }, false},
      {"corrida corta", [](ReporteV2& r) { r.Corrida.pop_back(); }, false},
      {"inicio con desfase +02:00", [](ReporteV2& r) { r.InicioUTC = conDesfase(r.InicioUTC, 7200); }, false},
      {"inicio en 1999", [](ReporteV2& r) { r.InicioUTC = hora("1999-12-31T23:59:59Z"); }, false},
      {"sin ciclos", [](ReporteV2& r) { r.Ciclos.clear(); }, false},
      {"en_curso con fin", [](ReporteV2& r) { r.Estado = "en_curso"; }, false},
      {"en_curso sin fin",
       [](ReporteV2& r) {
         // Both fields change together, because en_curso with the base end still set is rejected
         // by the case just before.
         r.Estado = "en_curso";
         r.FinUTC.reset();
       },
       true},
      {"detenido con fin", [](ReporteV2& r) { r.Estado = "detenido"; }, true},
      {"completado sin fin", [](ReporteV2& r) { r.FinUTC.reset(); }, false},
      {"estado desconocido", [](ReporteV2& r) { r.Estado = "terminado"; }, false},
      {"fin con desfase", [](ReporteV2& r) { r.FinUTC = conDesfase(*r.FinUTC, -3600); }, false},
      {"fin antes del inicio", [](ReporteV2& r) { r.FinUTC = r.InicioUTC.mas(-1); }, false},
      // Ciclos.
      {"primer número 0",
       [](ReporteV2& r) {
         r.Ciclos[0].Numero = 0;
         // The samples repeat the cycle's number, so they are updated as well; otherwise the
         // mismatch alone would reject the report.
         for (auto& m : r.Ciclos[0].Muestras) m.Ciclo = 0;
       },
       false},
      {"número repetido",
       [](ReporteV2& r) {
         r.Ciclos[1].Numero = 1;
         for (auto& m : r.Ciclos[1].Muestras) m.Ciclo = 1;
       },
       false},
      {"número mayor que 250",
       [](ReporteV2& r) {
         // 900 is accepted here although the import stops at 250; the gap after cycle 1 doesn't
         // matter either.
         r.Ciclos[1].Numero = 900;
         for (auto& m : r.Ciclos[1].Muestras) m.Ciclo = 900;
       },
       true},
      {"ciclo antes del inicio", [](ReporteV2& r) { r.InicioUTC = r.Ciclos[0].InicioUTC.mas(1); }, false},
      {"ciclos solapados",
       [](ReporteV2& r) {
         // Starts one nanosecond before the first cycle ends at 10:00:11. The import tolerates
         // overlapping cycles; correlation does not.
         r.Ciclos[1].InicioUTC = r.Ciclos[0].FinUTC.mas(-1);
         for (auto& m : r.Ciclos[1].Muestras) m.InicioUTC = r.Ciclos[1].InicioUTC;
       },
       false},
      {"ciclo pegado al anterior",
       [](ReporteV2& r) {
         // Sharing the instant 10:00:11 is not an overlap, so the limit is inclusive.
         r.Ciclos[1].InicioUTC = r.Ciclos[0].FinUTC;
         for (auto& m : r.Ciclos[1].Muestras) m.InicioUTC = r.Ciclos[1].InicioUTC;
       },
       true},
      {"fin de ciclo con desfase",
       [](ReporteV2& r) { r.Ciclos[0].FinUTC = conDesfase(r.Ciclos[0].FinUTC, 60); }, false},
      {"fin de ciclo antes de su inicio",
       [](ReporteV2& r) { r.Ciclos[1].FinUTC = r.Ciclos[1].InicioUTC.mas(-1); }, false},
      {"ciclo que acaba tras la corrida", [](ReporteV2& r) { r.FinUTC = r.Ciclos[1].FinUTC.mas(-1); }, false},
      {"ocho muestras",
       [](ReporteV2& r) {
         // Adds the missing pairs to the five base samples. Four destinations by two modes give
         // eight distinct pairs, the largest set possible without a repeat, so google/reutilizada
         // is valid here but not in the import.
         for (const char* d : {"cloudflare", "estatico", "google"}) {
           r.Ciclos[0].Muestras.push_back(prueba::muestraSana(r.Ciclos[0], d, "reutilizada"));
         }
       },
       true},
      // Muestras.
      {"destino desconocido", [](ReporteV2& r) { erpNueva(r).Destino = "otro"; }, false},
      {"modo desconocido", [](ReporteV2& r) { erpNueva(r).Modo = ""; }, false},
      {"google reutilizada", [](ReporteV2& r) { r.Ciclos[0].Muestras[4].Modo = "reutilizada"; }, true},
      {"ciclo de la muestra distinto", [](ReporteV2& r) { erpNueva(r, 1).Ciclo = 1; }, false},
      {"par repetido", [](ReporteV2& r) { r.Ciclos[0].Muestras[2].Modo = "nueva"; }, false},
      {"muestra con desfase",
       [](ReporteV2& r) { erpNueva(r).InicioUTC = conDesfase(erpNueva(r).InicioUTC, 3600); }, false},
      {"muestra 0,5 s antes del ciclo",
       [](ReporteV2& r) { erpNueva(r).InicioUTC = r.Ciclos[0].InicioUTC.mas(-500 * kMs); }, false},
      {"muestra que acaba antes de empezar",
       [](ReporteV2& r) { erpNueva(r).FinUTC = erpNueva(r).InicioUTC.mas(-1); }, false},
      {"muestra que acaba tras el ciclo",
       [](ReporteV2& r) { erpNueva(r).FinUTC = r.Ciclos[0].FinUTC.mas(1); }, false},
      {"fase_error cancelada", [](ReporteV2& r) { erpNueva(r).FaseError = "cancelada"; }, true},
      {"fase_error modo_no_permitido", [](ReporteV2& r) { erpNueva(r).FaseError = "modo_no_permitido"; },
       false},
      {"tipo_error no se mira", [](ReporteV2& r) { erpNueva(r).TipoError = "cualquiera"; }, true},
      {"fase de 24 h", [](ReporteV2& r) { erpNueva(r).TotalMs = 86400000; }, true},
      {"fase de más de 24 h", [](ReporteV2& r) { erpNueva(r).TotalMs = 86400000.5; }, false},
      {"fase negativa", [](ReporteV2& r) { erpNueva(r).TCPMs = -1; }, false},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    // A new report for each row keeps the edits independent.
    ReporteV2 r = informeBase();
    c.cambiar(r);
    const Resultado<> valido = validarReporteCorrelacionV2(r);
    if (c.valido) {
      EXPECT_TRUE(valido.ok());
    } else {
      // Fatal on failure, because error() is only meaningful when the validation was rejected.
      ASSERT_FALSE(valido.ok());
      EXPECT_EQ(valido.error().Texto, kErrInforme);
    }
  }
}

TEST(ValidarReporteCorrelacionV2, MasEstrictaQueLaImportacion) {
  // Uppercase hexadecimal is a valid code for the import, but correlation wants lowercase.
  ReporteV2 mayusculas = informeBase();
  mayusculas.Sesion = "0123456789ABCDEF01234567";
  ReporteV2 adelantada = informeBase();
  // The sample starts at 10:00:00.5, half a second before its cycle. That falls within the
  // import's tolerance, which admits 0.9 s, while correlation allows no margin.
  erpNueva(adelantada).InicioUTC = adelantada.Ciclos[0].InicioUTC.mas(-500 * kMs);
  for (const ReporteV2* r : {&mayusculas, &adelantada}) {
    EXPECT_TRUE(validarImportadoV2(*r).ok());
    EXPECT_FALSE(validarReporteCorrelacionV2(*r).ok());
  }
}

TEST(ValidarReporteCorrelacionV2, HastaMilQuinientosCiclos) {
  ReporteV2 r = informeBase(1);
  r.Estado = "en_curso";
  // The end of the one-cycle base is 10:00:13; it has to go before adding cycles that finish
  // later.
  r.FinUTC.reset();
  // Cycle 1500 ends 44981 s after the start, about 12.5 h, so the 3 h limit of the import does not
  // apply here.
  for (int i = 2; i <= 1500; ++i) r.Ciclos.push_back(prueba::cicloBase(i));
  EXPECT_TRUE(validarReporteCorrelacionV2(r).ok());
  r.Ciclos.push_back(prueba::cicloBase(1501));
  EXPECT_FALSE(validarReporteCorrelacionV2(r).ok());
}

// --- CSV ---

const std::string kCabecera =
    "timestamp_utc,boot_id,TcpExt_ListenDrops,TcpExt_ListenOverflows,TcpExt_TCPSynRetrans";

// Builds one row for the minimal header: time, boot, then the text of the remaining fields as
// given, so a case can add, drop or damage fields. Second 90 gives 10:01:30. Minutes wrap after an
// hour, so 3600 gives 10:00:00 again and longer series need csvLargo.
std::string filaCSV(int segundo, const std::string& resto = "1,2,3", const std::string& boot = "b1") {
  char marca[32];
  std::snprintf(marca, sizeof marca, "2024-03-05T10:%02d:%02dZ", segundo / 60 % 60, segundo % 60);
  return std::string(marca) + "," + boot + "," + resto;
}

std::string csvDe(const std::vector<std::string>& lineas) {
  std::string s;
  // The last line also ends in a newline, so inputs made here never end in the middle of a row.
  for (const auto& l : lineas) s += l + "\n";
  return s;
}

// CSV con la cabecera mínima y `n` filas de datos cada segundo.
std::string csvLargo(int n) {
  std::string s = kCabecera + "\n";
  Tiempo t = hora("2024-03-05T00:00:00Z");
  // Times advance as real instants instead of through filaCSV, which would repeat after 3600 rows
  // and fail the strictly increasing order before reaching the row limit.
  for (int i = 0; i < n; ++i, t = t.mas(kSeg)) s += formatearUTC(t) + ",b,1,2,3\n";
  return s;
}

TEST(LeerCSVCorrelacionV2, MensajesDeError) {
  struct Caso {
    const char* nombre;
    std::string csv;
    const char* error;
  };
  // The 5 columns of kCabecera plus 252 unique extras make 257, one over the limit. Unique names
  // keep the repeated-name check from being the cause.
  const std::string cabeceraLarga = [] {
    std::string s = kCabecera;
    for (int i = 0; i < 252; ++i) s += ",x" + std::to_string(i);
    return s;
  }();
  // Inputs often break more than one rule, so the rows also fix precedence. Size comes before the
  // header: 8388609 newlines, one byte over 8 MiB, give the size error, while a few blank lines
  // give the header error. A header with spaces around a name is reported as missing a required
  // column even though there are no rows, so columns are checked before looking for data.
  const Caso casos[] = {
      {"vacío", "", "CSV vacío o mayor a 8 MiB"},
      {"más de 8 MiB", std::string(8388609, '\n'), "CSV vacío o mayor a 8 MiB"},
      {"solo la marca de orden", "\xEF\xBB\xBF", "cabecera CSV inválida"},
      {"solo líneas vacías", "\n\r\n\n", "cabecera CSV inválida"},
      {"cabecera con comilla suelta", "timestamp_utc,bo\"ot_id\n", "cabecera CSV inválida"},
      {"257 columnas", csvDe({cabeceraLarga, filaCSV(0, std::string(252, ',') + "1,2,3")}),
       "cabecera CSV inválida"},
      {"nombre vacío", csvDe({kCabecera + ",", filaCSV(0, "1,2,3,")}), "cabecera CSV vacía o repetida"},
      {"boot_id repetido", csvDe({kCabecera + ",boot_id", filaCSV(0, "1,2,3,b")}),
       "cabecera CSV vacía o repetida"},
      {"sin TcpExt_TCPSynRetrans",
       csvDe(
           {"timestamp_utc,boot_id,TcpExt_ListenDrops,TcpExt_ListenOverflows", "2024-03-05T10:00:00Z,b,1,2"}),
       "CSV sin las columnas obligatorias de timestamp, arranque o TCP"},
      {"nombre con espacios no cuenta",
       csvDe({"timestamp_utc, boot_id,TcpExt_ListenDrops,TcpExt_ListenOverflows,TcpExt_TCPSynRetrans"}),
       "CSV sin las columnas obligatorias de timestamp, arranque o TCP"},
      {"sin filas", csvDe({kCabecera}), "CSV sin muestras de servidor"},
      {"fila con un campo de más", csvDe({kCabecera, filaCSV(0, "1,2,3,4")}), "formato CSV inválido"},
      {"fila con comilla suelta", csvDe({kCabecera, filaCSV(0, "1,2\"x,3")}), "formato CSV inválido"},
      {"comillas sin cerrar", csvDe({kCabecera, filaCSV(0, "1,2,\"3")}), "formato CSV inválido"},
      {"15001 filas", csvLargo(15001), "CSV supera 15000 filas"},
      {"marca repetida", csvDe({kCabecera, filaCSV(0), filaCSV(0)}),
       "CSV con timestamp UTC, arranque u orden inválido"},
      {"marca que retrocede", csvDe({kCabecera, filaCSV(30), filaCSV(0)}),
       "CSV con timestamp UTC, arranque u orden inválido"},
      {"marca +02:00", csvDe({kCabecera, "2024-03-05T12:00:00+02:00,b,1,2,3"}),
       "CSV con timestamp UTC, arranque u orden inválido"},
      {"marca de 1999", csvDe({kCabecera, "1999-12-31T23:59:59Z,b,1,2,3"}),
       "CSV con timestamp UTC, arranque u orden inválido"},
      {"marca sin zona", csvDe({kCabecera, "2024-03-05T10:00:00,b,1,2,3"}),
       "CSV con timestamp UTC, arranque u orden inválido"},
      {"marca vacía", csvDe({kCabecera, ",b,1,2,3"}), "CSV con timestamp UTC, arranque u orden inválido"},
      {"arranque vacío", csvDe({kCabecera, filaCSV(0, "1,2,3", "  ")}),
       "CSV con timestamp UTC, arranque u orden inválido"},
      {"arranque de 129", csvDe({kCabecera, filaCSV(0, "1,2,3", std::string(129, 'a'))}),
       "CSV con timestamp UTC, arranque u orden inválido"},
      {"contador negativo", csvDe({kCabecera, filaCSV(0, "-1,2,3")}),
       "CSV con una métrica numérica inválida"},
      {"contador con fracción", csvDe({kCabecera, filaCSV(0, "1,1.5,3")}),
       "CSV con una métrica numérica inválida"},
      {"contador con signo +", csvDe({kCabecera, filaCSV(0, "1,+2,3")}),
       "CSV con una métrica numérica inválida"},
      {"contador de 2^64", csvDe({kCabecera, filaCSV(0, "1,2,18446744073709551616")}),
       "CSV con una métrica numérica inválida"},
      {"opcional no numérico", csvDe({kCabecera + ",nf_conntrack_max", filaCSV(0, "1,2,3,x")}),
       "CSV con una métrica numérica inválida"},
      {"TcpExt_TCPSynRetrans vacío", csvDe({kCabecera, filaCSV(0, "1,2,")}),
       "CSV con contador TCP obligatorio ausente"},
      // Las columnas se recorren en su orden fijo: el obligatorio vacío va antes que el opcional mal escrito.
      {"obligatorio vacío antes que opcional inválido",
       csvDe({"vm_pswpout," + kCabecera, "x," + filaCSV(0, "1,2,")}),
       "CSV con contador TCP obligatorio ausente"},
      {"obligatorio no numérico antes que obligatorio vacío",
       csvDe({kCabecera + ",listen443_recvq_sum", filaCSV(0, "1,x,,4")}),
       "CSV con una métrica numérica inválida"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    const auto r = leerCSVCorrelacionV2(c.csv);
    // Checked first because reading the Error from a variant that holds rows would throw.
    ASSERT_TRUE(std::holds_alternative<Error>(r));
    EXPECT_EQ(std::get<Error>(r).Texto, c.error);
  }
}

TEST(LeerCSVCorrelacionV2, FilasYContadores) {
  // Packs several tolerances into two rows: an unknown leading column, spaces around the time and
  // a number, a quoted boot with an inner space, empty optional cells and a blank line between
  // rows. The extra column shifts the required ones, so they must be found by name and not by
  // position.
  const std::string csv = csvDe({
      "extra," + kCabecera + ",nf_conntrack_count,page_size_bytes,psi_memory_full_total",
      "z, 2024-03-05T10:00:00.5Z ,\" b 1\",10,20,30,,4096,7",
      "",
      "q,2024-03-05T10:00:30Z,b2,18446744073709551615,0, 5 ,99,4096,",
  });
  const auto r = leerCSVCorrelacionV2(csv);
  // The message after << is evaluated only when the assertion fails, so the Error is not read from
  // a variant that holds rows.
  ASSERT_TRUE(std::holds_alternative<std::vector<filaServidorV2>>(r)) << std::get<Error>(r).Texto;
  // Refers to the vector inside r, which must stay alive and unchanged while filas is used.
  const auto& filas = std::get<std::vector<filaServidorV2>>(r);
  // The blank line in the middle is skipped and doesn't count as a row.
  ASSERT_EQ(filas.size(), 2u);
  EXPECT_EQ(filas[0].t, hora("2024-03-05T10:00:00.5Z"));
  // Quotes don't protect the outer space: \" b 1\" loses the leading one and keeps the inner one.
  EXPECT_EQ(filas[0].boot, "b 1");
  EXPECT_EQ(filas[0].valor("TcpExt_ListenDrops"), 10u);
  EXPECT_EQ(filas[0].valor("TcpExt_TCPSynRetrans"), 30u);
  // An empty optional cell means no value, not zero, and doesn't invalidate the row.
  EXPECT_FALSE(filas[0].valor("nf_conntrack_count").has_value());
  EXPECT_EQ(filas[0].valor("psi_memory_full_total"), 7u);
  EXPECT_FALSE(filas[0].valor("vm_pswpout").has_value());  // columna ausente
  EXPECT_FALSE(filas[0].valor("extra").has_value());       // columna desconocida
  // The largest 64-bit unsigned value, 2^64 − 1, must survive exactly; a pass through double would
  // lose it. One more is rejected in the error table.
  EXPECT_EQ(filas[1].valor("TcpExt_ListenDrops"), 18446744073709551615u);
  EXPECT_EQ(filas[1].valor("TcpExt_TCPSynRetrans"), 5u);
  EXPECT_EQ(filas[1].valor("nf_conntrack_count"), 99u);
  EXPECT_FALSE(filas[1].valor("psi_memory_full_total").has_value());
}

TEST(LeerCSVCorrelacionV2, MarcaDeOrdenYFinesCRLFNoCambianNada) {
  const std::string simple = csvDe({kCabecera, filaCSV(0), filaCSV(30, "4,5,6")});
  std::string conCRLF = "\xEF\xBB\xBF";
  // Turns each line feed into CR LF after a byte order mark, so both texts carry the same data and
  // differ only in encoding details.
  for (char c : simple) conCRLF += c == '\n' ? std::string("\r\n") : std::string(1, c);
  const auto a = leerCSVCorrelacionV2(simple);
  const auto b = leerCSVCorrelacionV2(conCRLF);
  ASSERT_TRUE(std::holds_alternative<std::vector<filaServidorV2>>(a));
  ASSERT_TRUE(std::holds_alternative<std::vector<filaServidorV2>>(b));
  const auto& fa = std::get<std::vector<filaServidorV2>>(a);
  const auto& fb = std::get<std::vector<filaServidorV2>>(b);
  // Fixes both sizes before the loop indexes them; otherwise a short result would be read out of
  // bounds.
  ASSERT_EQ(fa.size(), 2u);
  ASSERT_EQ(fb.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(fa[i].t, fb[i].t);
    EXPECT_EQ(fa[i].boot, fb[i].boot);
    EXPECT_EQ(fa[i].valores, fb[i].valores);
  }
}

TEST(LeerCSVCorrelacionV2, LimitesAdmitidos) {
  // The accepted side of the limits that the error table exceeds by one: 15000 rows here, then 128
  // characters of boot and 256 columns.
  EXPECT_TRUE(std::holds_alternative<std::vector<filaServidorV2>>(leerCSVCorrelacionV2(csvLargo(15000))));
  EXPECT_TRUE(std::holds_alternative<std::vector<filaServidorV2>>(
      leerCSVCorrelacionV2(csvDe({kCabecera, filaCSV(0, "1,2,3", std::string(128, 'a'))}))));
  // 128 caracteres, no bytes: "ñ" ocupa dos.
  std::string enie;
  for (int i = 0; i < 128; ++i) enie += "ñ";
  EXPECT_TRUE(std::holds_alternative<std::vector<filaServidorV2>>(
      leerCSVCorrelacionV2(csvDe({kCabecera, filaCSV(0, "1,2,3", enie)}))));
  // 256 columnas exactas.
  std::string cabecera = kCabecera;
  // 5 + 251 = 256 columns. The row has 1,2,3 plus 251 empty fields after time and boot, so its
  // width matches, and empty cells in unknown columns are harmless.
  for (int i = 0; i < 251; ++i) cabecera += ",x" + std::to_string(i);
  EXPECT_TRUE(std::holds_alternative<std::vector<filaServidorV2>>(
      leerCSVCorrelacionV2(csvDe({cabecera, filaCSV(0, "1,2,3" + std::string(251, ','))}))));
}

// --- Reloj ---

RelojV2 reloj(const char* marca, double offset, double incertidumbre) {
  // Offset and uncertainty are in milliseconds, and both optionals end up filled. The mark must be
  // a valid time, because hora dereferences the parsed result without checking it.
  return RelojV2{"estimado_ntp", hora(marca), offset, incertidumbre};
}

TEST(EstimacionRelojCorrelacionV2, CuandoSePuedeUsar) {
  struct Caso {
    const char* nombre;
    std::function<void(RelojV2&)> cambiar;
    bool usable;
  };
  // The limit of 7 days is 604800000 ms, inclusive, and applies to the offset in either direction.
  // Uncertainty may be zero but not negative.
  const Caso casos[] = {
      {"estimado", [](RelojV2&) {}, true},
      {"sin verificar", [](RelojV2& r) { r.Estado = "sin_verificar"; }, false},
      {"sin desfase", [](RelojV2& r) { r.OffsetMs.reset(); }, false},
      {"sin incertidumbre", [](RelojV2& r) { r.IncertidumbreMs.reset(); }, false},
      {"marca de 2101", [](RelojV2& r) { r.MarcaUTC = hora("2101-01-01T00:00:00Z"); }, false},
      {"marca con desfase", [](RelojV2& r) { r.MarcaUTC.desfase = 3600; }, false},
      {"desfase de 7 días", [](RelojV2& r) { r.OffsetMs = -604800000; }, true},
      {"desfase de más de 7 días", [](RelojV2& r) { r.OffsetMs = 604800000.5; }, false},
      {"desfase NaN", [](RelojV2& r) { r.OffsetMs = std::nan(""); }, false},
      {"incertidumbre 0", [](RelojV2& r) { r.IncertidumbreMs = 0; }, true},
      {"incertidumbre negativa", [](RelojV2& r) { r.IncertidumbreMs = -0.1; }, false},
      {"incertidumbre de más de 7 días", [](RelojV2& r) { r.IncertidumbreMs = 604800001; }, false},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    RelojV2 r = reloj("2024-03-05T10:00:00Z", 12.5, 3);
    c.cambiar(r);
    const auto e = estimacionRelojCorrelacionV2(r);
    EXPECT_EQ(e.Usable, c.usable);
    if (c.usable) {
      // The offset is dereferenced only for usable rows, which all keep it; some of the others
      // have removed it.
      EXPECT_EQ(e.OffsetMs, *r.OffsetMs);
    }
  }
  // A report may carry no estimate at all, and that counts as unusable and not as an error.
  EXPECT_FALSE(estimacionRelojCorrelacionV2(std::nullopt).Usable);
}

// The notes are compared as part of the whole result, so any change of wording in the code must be
// repeated here.
const std::string kNotaEnvolvente =
    "Corrección UTC con la envolvente de las estimaciones NTP de inicio y fin. No mide el desfase del servidor ni garantiza ausencia de saltos de reloj.";
const std::string kNotaUna =
    "Corrección aproximada con una estimación NTP; su incertidumbre no acota la deriva de toda la sesión ni el reloj del servidor.";
const std::string kNotaSinNTP =
    "Reloj sin verificar mediante NTP. Se usa la marca UTC del equipo como referencia aproximada, con desfase desconocido; no demuestra coincidencia exacta.";

TEST(AjustarRelojCorrelacionV2, EnvolventeUnaEstimacionOSinCorregir) {
  // La corrida base empieza a las 10:00:00, su primer ciclo a las 10:00:01 y el último
  // acaba a las 10:00:41; el fin es las 10:00:43.
  struct Caso {
    const char* nombre;
    // Counts only if taken between the start of the run, 10:00:00, and the start of the first
    // cycle, 10:00:01. The upper end is inclusive: 10:00:01 is used and 10:00:01.001 is not.
    std::optional<RelojV2> inicio;
    // Counts only between the end of the last cycle, 10:00:41, and the end of the run, 10:00:43;
    // 10:00:40 and 10:00:43.001 are both ignored.
    std::optional<RelojV2> fin;
    // Correction and margin are in nanoseconds, rounded from milliseconds, with 1 ns added to the
    // margin. In the halves case, -0.0000025 ms is -2.5 ns and becomes -3, while 0.0000005 ms is
    // 0.5 ns, rounds to 1 and ends as 2.
    AjusteReloj esperado;
  };
  // The envelope covers both intervals: 10 ± 4 gives 6 to 14 and 20 ± 2 gives 18 to 22, so the
  // union runs from 6 to 22 ms. Its centre is 14 ms and its half-width 8 ms, hence 14000000 and
  // 8000001 ns. When one estimate is out of its window, the other is used alone with its own
  // values.
  const Caso casos[] = {
      {"envolvente",
       reloj("2024-03-05T10:00:00.5Z", 10, 4),
       reloj("2024-03-05T10:00:42Z", 20, 2),
       {true, false, 14'000'000, 8'000'001, kNotaEnvolvente}},
      {"solo el fin",
       RelojV2{"sin_verificar", hora("2024-03-05T10:00:00.5Z"), std::nullopt, std::nullopt},
       reloj("2024-03-05T10:00:42Z", -3.5, 1.2),
       {true, true, -3'500'000, 1'200'001, kNotaUna}},
      {"solo el inicio",
       reloj("2024-03-05T10:00:01Z", 250, 0),
       std::nullopt,
       {true, true, 250'000'000, 1, kNotaUna}},
      {"inicio tomado antes de la corrida",
       reloj("2024-03-05T09:59:59.999Z", 10, 4),
       reloj("2024-03-05T10:00:42Z", 20, 2),
       {true, true, 20'000'000, 2'000'001, kNotaUna}},
      {"inicio tomado tras el primer ciclo",
       reloj("2024-03-05T10:00:01.001Z", 10, 4),
       std::nullopt,
       {false, true, 0, 0, kNotaSinNTP}},
      {"fin tomado antes del último ciclo",
       std::nullopt,
       reloj("2024-03-05T10:00:40Z", 20, 2),
       {false, true, 0, 0, kNotaSinNTP}},
      {"fin tomado tras el fin de la corrida",
       std::nullopt,
       reloj("2024-03-05T10:00:43.001Z", 20, 2),
       {false, true, 0, 0, kNotaSinNTP}},
      {"sin relojes", std::nullopt, std::nullopt, {false, true, 0, 0, kNotaSinNTP}},
      // Mitades de nanosegundo: se alejan de cero.
      {"redondeo de mitades",
       reloj("2024-03-05T10:00:01Z", -0.0000025, 0.0000005),
       std::nullopt,
       {true, true, -3, 2, kNotaUna}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    ReporteV2 r = informeBase();
    r.RelojInicio = c.inicio;
    r.RelojFin = c.fin;
    // Compares the whole result, so the flags and the note must agree with the figures.
    EXPECT_EQ(ajustarRelojCorrelacionV2(r), c.esperado);
  }
}

TEST(AjustarRelojCorrelacionV2, FinSinFinDeCorridaNoCuenta) {
  ReporteV2 r = informeBase();
  r.Estado = "en_curso";
  r.FinUTC.reset();
  // This estimate would count in the base report, but without an end of run there is no upper
  // limit to place it under. No start estimate is set either, so nothing remains to correct with.
  r.RelojFin = reloj("2024-03-05T10:00:42Z", 20, 2);
  EXPECT_FALSE(ajustarRelojCorrelacionV2(r).Corregido);
}

TEST(AjustarRelojCorrelacionV2, MarcasEnOrdenInversoUsaElInicio) {
  // Ciclos incoherentes (el primero empieza después de que acabe el último) dejan contar
  // ambas estimaciones con la del fin anterior a la del inicio: vale solo la del inicio.
  ReporteV2 r = informeBase();
  // Moves the start past the last cycle's end at 10:00:41, which stretches the window for the
  // start estimate to 10:00:42. Both marks, 41.5 and 41.2, then fall inside their windows while
  // being in reverse order.
  r.Ciclos[0].InicioUTC = hora("2024-03-05T10:00:42Z");
  r.RelojInicio = reloj("2024-03-05T10:00:41.5Z", 10, 4);
  r.RelojFin = reloj("2024-03-05T10:00:41.2Z", 20, 2);
  // The values are those of the start alone, 10 ms and 4 ms plus 1 ns; an envelope would have
  // given 14000000 and 8000001.
  EXPECT_EQ(ajustarRelojCorrelacionV2(r), (AjusteReloj{true, true, 10'000'000, 4'000'001, kNotaUna}));
}

}  // namespace
}  // namespace trovak
