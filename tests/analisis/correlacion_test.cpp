/*
 * Checks how samples of a network run are matched in time with the server rows on either side of
 * them, and which counters, state and note each match yields. The first tests build rows and
 * samples by hand and call the association and counter functions directly. The later ones go the
 * whole way, from CSV text and a report through correlacionarV2 to the coverage counts and the
 * JSON. The hand-built tests lean on the values in filasBase and muestra, and the full ones on
 * kCSV and informeConAnomalias, so a change to one of these shifts expectations in several places.
 */
#include "analisis/correlacion.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <variant>
#include <vector>

#include "informe_prueba.h"

namespace trovak {
namespace {

using prueba::hora;
using prueba::informeBase;
using prueba::kMs;
using prueba::kSeg;

// Notes are compared as whole strings. This base comes first, and the four constants after it are
// suffixes that begin with a space and are appended in a fixed order: approximate, gap, partial,
// control.
const std::string kBase =
    "Contadores agregados del servidor entre extremos; las colas y conntrack se observan solo en los extremos. No identifican esta conexión ni prueban causalidad.";
const std::string kAprox = " La alineación temporal es aproximada.";
// The 45 s in this text is the same limit that HuecoDeCuarentaYCincoSegundosJustos checks to the
// nanosecond, so the two have to change together.
const std::string kHueco =
    " Hay un hueco superior a 45 s; los deltas cubren todo el intervalo, no su interior.";
const std::string kParcial = " Uno o más contadores TCP disminuyeron y se dejaron sin delta.";
const std::string kControl =
    " El archivo contiene telemetría de Trovak, no del destino de control; solo sirve como contexto temporal.";
// This note and the two that follow stand alone: they replace the base text and take no suffix,
// even where the interval also has a gap, as in the restart case.
const std::string kSinDatos = "No hay muestras de servidor que cubran la ventana del intento.";
const std::string kAmbiguo =
    "La ventana del intento y del reloj abarca varios intervalos de servidor; no se asigna a ninguno en particular.";
const std::string kReinicio =
    "Cambió el arranque entre muestras de servidor; los deltas no se calculan. Solo se conservan los valores observados en los extremos.";

// Builds a server row from counter names, placing each value at the position its name has in
// kContadoresServidor. Counters left out of the map stay unset, which is how the tests express a
// missing reading, as opposed to a reading of 0.
filaServidorV2 fila(const char* t, const std::string& boot,
                    const std::map<std::string, std::uint64_t>& valores) {
  filaServidorV2 f;
  f.t = hora(t);
  f.boot = boot;
  for (const auto& [nombre, v] : valores) {
    bool conocida = false;
    for (std::size_t k = 0; k < kContadoresServidor.size(); ++k) {
      if (kContadoresServidor[k] == nombre) {
        f.valores[k] = v;
        conocida = true;
      }
    }
    // A misspelt name would otherwise be dropped silently and look like a missing counter. EXPECT
    // marks the test as failed but still lets the row be returned.
    EXPECT_TRUE(conocida) << nombre;
  }
  return f;
}

// Filas cada 30 s de 10:00:00 a 10:01:00, un hueco de 60 s hasta 10:02:00 y un reinicio
// a las 10:03:00. ListenDrops baja entre 10:00:30 y 10:01:00.
std::vector<filaServidorV2> filasBase() {
  // The values are chosen to give round results over the first interval: 256 pages of 4096 bytes
  // swapped out are 1 MiB, and 3,000,000 µs of stall in 30 s are 10 %. The full-pressure counter
  // grows by 30,000,001 µs, one more than the interval holds. Rows from 10:01:00 on leave out
  // several counters on purpose, so that one end of an interval can be present while the other is
  // absent.
  return {
      fila("2024-03-05T10:00:00Z", "b1",
           {{"TcpExt_ListenDrops", 10},
            {"TcpExt_ListenOverflows", 5},
            {"TcpExt_TCPSynRetrans", 100},
            {"listen443_recvq_sum", 1},
            {"nf_conntrack_count", 100},
            {"nf_conntrack_max", 1000},
            {"vm_pswpout", 1000},
            {"page_size_bytes", 4096},
            {"psi_memory_some_total", 0},
            {"psi_memory_full_total", 0}}),
      fila("2024-03-05T10:00:30Z", "b1",
           {{"TcpExt_ListenDrops", 12},
            {"TcpExt_ListenOverflows", 5},
            {"TcpExt_TCPSynRetrans", 103},
            {"listen443_recvq_sum", 4},
            {"nf_conntrack_count", 150},
            {"nf_conntrack_max", 1000},
            {"vm_pswpout", 1256},
            {"page_size_bytes", 4096},
            {"psi_memory_some_total", 3000000},
            {"psi_memory_full_total", 30000001}}),
      fila("2024-03-05T10:01:00Z", "b1",
           {{"TcpExt_ListenDrops", 8}, {"TcpExt_ListenOverflows", 6}, {"TcpExt_TCPSynRetrans", 110}}),
      fila("2024-03-05T10:02:00Z", "b1",
           {{"TcpExt_ListenDrops", 9},
            {"TcpExt_ListenOverflows", 6},
            {"TcpExt_TCPSynRetrans", 111},
            {"listen443_recvq_sum", 7},
            {"nf_conntrack_count", 70}}),
      fila("2024-03-05T10:03:00Z", "b2",
           {{"TcpExt_ListenDrops", 0},
            {"TcpExt_ListenOverflows", 0},
            {"TcpExt_TCPSynRetrans", 0},
            {"listen443_recvq_sum", 2},
            {"nf_conntrack_max", 2000}}),
  };
}

// The third value is the offset added to client times and the fourth is the margin that widens the
// window on both sides, both in nanoseconds. With neither, the window is exactly the sample's
// start and end.
const AjusteReloj kExacto{true, false, 0, 0, "envolvente"};
// Here no corrected hour is expected, and a match that would be "observado" becomes "aproximado".
const AjusteReloj kSinNTP{false, true, 0, 0, "sin NTP"};

// Makes a sample whose fields other than times and target are fixed. The table test checks these
// same numbers after the association (7, 650, 900, "espera"), and TLSMs stays unset so that it can
// check that an absent time stays absent.
MuestraV2 muestra(const char* inicio, const char* fin, const std::string& destino = "erp") {
  MuestraV2 m;
  m.Ciclo = 7;
  m.Destino = destino;
  m.Modo = "nueva";
  m.InicioUTC = hora(inicio);
  m.FinUTC = hora(fin);
  m.TCPMs = 650;
  m.TTFBMs = 900;
  m.FaseError = "espera";
  return m;
}

// Runs one sample per case against the same rows and checks state, note, gap flag and chosen
// interval. The window is the sample's start and end, shifted by the clock offset and widened by
// the margin, and it must fit between two consecutive rows to be given an interval.
TEST(AsociarEventoV2, EstadosDeCobertura) {
  struct Caso {
    const char* nombre;
    AjusteReloj ajuste;
    const char* inicio;
    const char* fin;
    std::string destino;
    std::string estado;
    std::string nota;
    const char* desde;  // nullptr: sin intervalo asignado
    const char* hasta;
    bool hueco;
  };
  // With a 1 s margin, a sample from 10:00:29.1 to 10:00:29.5 has a window from 10:00:28.1 to
  // 10:00:30.5. That crosses the row at 10:00:30, so it is ambiguous although the sample itself
  // ends before the row.
  const AjusteReloj margen{true, false, 0, kSeg, "margen"};
  // The offset is applied before the rows are searched: 10:00:28.5 to 10:00:29 becomes 10:00:30.5
  // to 10:00:31. The match is therefore the interval from 10:00:30 to 10:01:00, where ListenDrops
  // falls from 12 to 8 and the state is "parcial".
  const AjusteReloj mas2s{true, false, 2 * kSeg, 0, "+2 s"};
  // Some cases fix which state wins when several apply. A decreasing counter gives "parcial" even
  // with an approximate clock, which then shows only in the note, and a restart wins over a gap,
  // though the gap flag stays true. Others fix the edges: a window equal to an interval belongs to
  // it, while an instant on a middle row or on the last row is ambiguous and one on the first row
  // has no data. The control suffix is expected for google and cloudflare but not for estatico.
  const Caso casos[] = {
      {.nombre = "observado",
       .ajuste = kExacto,
       .inicio = "2024-03-05T10:00:10Z",
       .fin = "2024-03-05T10:00:11Z",
       .destino = "erp",
       .estado = "observado",
       .nota = kBase,
       .desde = "2024-03-05T10:00:00Z",
       .hasta = "2024-03-05T10:00:30Z",
       .hueco = false},
      {.nombre = "aproximado",
       .ajuste = kSinNTP,
       .inicio = "2024-03-05T10:00:10Z",
       .fin = "2024-03-05T10:00:11Z",
       .destino = "erp",
       .estado = "aproximado",
       .nota = kBase + kAprox,
       .desde = "2024-03-05T10:00:00Z",
       .hasta = "2024-03-05T10:00:30Z",
       .hueco = false},
      {.nombre = "ventana igual al intervalo",
       .ajuste = kExacto,
       .inicio = "2024-03-05T10:00:00Z",
       .fin = "2024-03-05T10:00:30Z",
       .destino = "erp",
       .estado = "observado",
       .nota = kBase,
       .desde = "2024-03-05T10:00:00Z",
       .hasta = "2024-03-05T10:00:30Z",
       .hueco = false},
      {.nombre = "con hueco",
       .ajuste = kExacto,
       .inicio = "2024-03-05T10:01:10Z",
       .fin = "2024-03-05T10:01:11Z",
       .destino = "erp",
       .estado = "con_hueco",
       .nota = kBase + kHueco,
       .desde = "2024-03-05T10:01:00Z",
       .hasta = "2024-03-05T10:02:00Z",
       .hueco = true},
      {.nombre = "aproximado con hueco",
       .ajuste = kSinNTP,
       .inicio = "2024-03-05T10:01:10Z",
       .fin = "2024-03-05T10:01:11Z",
       .destino = "estatico",
       .estado = "aproximado_con_hueco",
       .nota = kBase + kAprox + kHueco,
       .desde = "2024-03-05T10:01:00Z",
       .hasta = "2024-03-05T10:02:00Z",
       .hueco = true},
      {.nombre = "parcial",
       .ajuste = kExacto,
       .inicio = "2024-03-05T10:00:40Z",
       .fin = "2024-03-05T10:00:41Z",
       .destino = "erp",
       .estado = "parcial",
       .nota = kBase + kParcial,
       .desde = "2024-03-05T10:00:30Z",
       .hasta = "2024-03-05T10:01:00Z",
       .hueco = false},
      {.nombre = "parcial aproximado",
       .ajuste = kSinNTP,
       .inicio = "2024-03-05T10:00:40Z",
       .fin = "2024-03-05T10:00:41Z",
       .destino = "erp",
       .estado = "parcial",
       .nota = kBase + kAprox + kParcial,
       .desde = "2024-03-05T10:00:30Z",
       .hasta = "2024-03-05T10:01:00Z",
       .hueco = false},
      {.nombre = "google",
       .ajuste = kExacto,
       .inicio = "2024-03-05T10:00:10Z",
       .fin = "2024-03-05T10:00:11Z",
       .destino = "google",
       .estado = "observado",
       .nota = kBase + kControl,
       .desde = "2024-03-05T10:00:00Z",
       .hasta = "2024-03-05T10:00:30Z",
       .hueco = false},
      {.nombre = "cloudflare parcial aproximado",
       .ajuste = kSinNTP,
       .inicio = "2024-03-05T10:00:40Z",
       .fin = "2024-03-05T10:00:41Z",
       .destino = "cloudflare",
       .estado = "parcial",
       .nota = kBase + kAprox + kParcial + kControl,
       .desde = "2024-03-05T10:00:30Z",
       .hasta = "2024-03-05T10:01:00Z",
       .hueco = false},
      {.nombre = "cruza una fila",
       .ajuste = kExacto,
       .inicio = "2024-03-05T10:00:29.5Z",
       .fin = "2024-03-05T10:00:30.5Z",
       .destino = "erp",
       .estado = "ambiguo",
       .nota = kAmbiguo,
       .desde = nullptr,
       .hasta = nullptr,
       .hueco = false},
      {.nombre = "el margen cruza una fila",
       .ajuste = margen,
       .inicio = "2024-03-05T10:00:29.1Z",
       .fin = "2024-03-05T10:00:29.5Z",
       .destino = "erp",
       .estado = "ambiguo",
       .nota = kAmbiguo,
       .desde = nullptr,
       .hasta = nullptr,
       .hueco = false},
      {.nombre = "instante en una fila intermedia",
       .ajuste = kExacto,
       .inicio = "2024-03-05T10:00:30Z",
       .fin = "2024-03-05T10:00:30Z",
       .destino = "erp",
       .estado = "ambiguo",
       .nota = kAmbiguo,
       .desde = nullptr,
       .hasta = nullptr,
       .hueco = false},
      {.nombre = "instante en la primera fila",
       .ajuste = kExacto,
       .inicio = "2024-03-05T10:00:00Z",
       .fin = "2024-03-05T10:00:00Z",
       .destino = "erp",
       .estado = "sin_datos",
       .nota = kSinDatos,
       .desde = nullptr,
       .hasta = nullptr,
       .hueco = false},
      {.nombre = "instante en la última fila",
       .ajuste = kExacto,
       .inicio = "2024-03-05T10:03:00Z",
       .fin = "2024-03-05T10:03:00Z",
       .destino = "erp",
       .estado = "ambiguo",
       .nota = kAmbiguo,
       .desde = nullptr,
       .hasta = nullptr,
       .hueco = false},
      {.nombre = "antes de la primera fila",
       .ajuste = kExacto,
       .inicio = "2024-03-05T09:59:59.9Z",
       .fin = "2024-03-05T10:00:01Z",
       .destino = "erp",
       .estado = "sin_datos",
       .nota = kSinDatos,
       .desde = nullptr,
       .hasta = nullptr,
       .hueco = false},
      {.nombre = "el margen sale por delante",
       .ajuste = margen,
       .inicio = "2024-03-05T10:00:00.5Z",
       .fin = "2024-03-05T10:00:01Z",
       .destino = "erp",
       .estado = "sin_datos",
       .nota = kSinDatos,
       .desde = nullptr,
       .hasta = nullptr,
       .hueco = false},
      {.nombre = "tras la última fila",
       .ajuste = kExacto,
       .inicio = "2024-03-05T10:02:50Z",
       .fin = "2024-03-05T10:03:00.1Z",
       .destino = "erp",
       .estado = "sin_datos",
       .nota = kSinDatos,
       .desde = nullptr,
       .hasta = nullptr,
       .hueco = false},
      {.nombre = "reinicio con hueco",
       .ajuste = kExacto,
       .inicio = "2024-03-05T10:02:10Z",
       .fin = "2024-03-05T10:02:11Z",
       .destino = "erp",
       .estado = "reinicio",
       .nota = kReinicio,
       .desde = "2024-03-05T10:02:00Z",
       .hasta = "2024-03-05T10:03:00Z",
       .hueco = true},
      {.nombre = "el desfase lleva al intervalo siguiente",
       .ajuste = mas2s,
       .inicio = "2024-03-05T10:00:28.5Z",
       .fin = "2024-03-05T10:00:29Z",
       .destino = "erp",
       .estado = "parcial",
       .nota = kBase + kParcial,
       .desde = "2024-03-05T10:00:30Z",
       .hasta = "2024-03-05T10:01:00Z",
       .hueco = false},
  };
  const auto filas = filasBase();
  for (const Caso& c : casos) {
    // Adds the case name to the message of a failed check, since all cases share the lines below.
    SCOPED_TRACE(c.nombre);
    const MuestraV2 m = muestra(c.inicio, c.fin, c.destino);
    const EventoCorrelacionV2 e = asociarEventoV2(filas, c.ajuste, m);
    EXPECT_EQ(e.EstadoCobertura, c.estado);
    EXPECT_EQ(e.Nota, c.nota);
    EXPECT_EQ(e.Hueco, c.hueco);
    // A null pointer in the table means that no interval is expected. The conditional keeps hora
    // from being called with it and compares against an empty optional instead.
    EXPECT_EQ(e.ServidorDesdeUTC, c.desde ? std::optional(hora(c.desde)) : std::nullopt);
    EXPECT_EQ(e.ServidorHastaUTC, c.hasta ? std::optional(hora(c.hasta)) : std::nullopt);
    // Lo copiado de la muestra no depende del estado.
    EXPECT_EQ(e.HoraClienteUTC, m.InicioUTC);
    // The corrected hour takes the offset but not the margin: the "+2 s" case turns 10:00:28.5
    // into 10:00:30.5, while the margin case keeps 10:00:29.1. Without a correction the field must
    // be empty, not equal to the client hour.
    EXPECT_EQ(e.HoraCorregidaUTC,
              c.ajuste.Corregido ? std::optional(m.InicioUTC.mas(c.ajuste.OffsetNs)) : std::nullopt);
    EXPECT_EQ(e.Destino, c.destino);
    EXPECT_EQ(e.Ciclo, 7);
    EXPECT_EQ(e.TCPMs, 650);
    EXPECT_EQ(e.TTFBMs, 900);
    EXPECT_FALSE(e.TLSMs.has_value());
    EXPECT_EQ(e.FaseError, "espera");
  }
}

// An interval needs a row at each end. The sample here falls exactly on the one remaining row, and
// even so there is no data; the empty list must give the same state without failing.
TEST(AsociarEventoV2, MenosDeDosFilasSinDatos) {
  auto filas = filasBase();
  filas.resize(1);
  const auto e = asociarEventoV2(filas, kExacto, muestra("2024-03-05T10:00:00Z", "2024-03-05T10:00:00Z"));
  EXPECT_EQ(e.EstadoCobertura, "sin_datos");
  EXPECT_EQ(
      asociarEventoV2({}, kSinNTP, muestra("2024-03-05T10:00:00Z", "2024-03-05T10:00:01Z")).EstadoCobertura,
      "sin_datos");
}

// Follows the counters through three outcomes of the association: a normal interval, one with a
// restart inside and an ambiguous window.
TEST(AsociarEventoV2, ValoresDelIntervalo) {
  const auto filas = filasBase();
  const auto e = asociarEventoV2(filas, kExacto, muestra("2024-03-05T10:00:10Z", "2024-03-05T10:00:11Z"));
  // Deltas are the later row minus the earlier one: 12 - 10, 5 - 5 and 103 - 100. The overflow
  // delta must be a present 0, which is not the same as an absent one.
  EXPECT_EQ(e.ListenDropsDelta, 2u);
  EXPECT_EQ(e.ListenOverflowsDelta, 0u);
  EXPECT_EQ(e.SynRetransDelta, 3u);
  // Queue and conntrack values are readings, not running totals, so both ends are kept as read and
  // no difference is taken.
  EXPECT_EQ(e.QDesde, 1u);
  EXPECT_EQ(e.QHasta, 4u);
  EXPECT_EQ(e.ConntrackDesde, 100u);
  EXPECT_EQ(e.ConntrackHasta, 150u);
  EXPECT_EQ(e.ConntrackMaxDesde, 1000u);
  EXPECT_EQ(e.ConntrackMaxHasta, 1000u);
  EXPECT_EQ(e.SwapoutMiB, 1.0);               // 256 páginas de 4096 bytes
  EXPECT_EQ(e.PSIMemSomePct, 10.0);           // 3 s de espera en 30 s
  EXPECT_FALSE(e.PSIMemFullPct.has_value());  // más espera que intervalo

  // Reinicio: extremos y colas sí; deltas, swap y presión no.
  const auto r = asociarEventoV2(filas, kExacto, muestra("2024-03-05T10:02:10Z", "2024-03-05T10:02:11Z"));
  // The boot changes from b1 to b2, yet the readings at each end are still copied. The conntrack
  // count appears only in the 10:02:00 row and its maximum only in the 10:03:00 row, so each of
  // them has one empty end.
  EXPECT_EQ(r.QDesde, 7u);
  EXPECT_EQ(r.QHasta, 2u);
  EXPECT_EQ(r.ConntrackDesde, 70u);
  EXPECT_FALSE(r.ConntrackHasta.has_value());
  EXPECT_FALSE(r.ConntrackMaxDesde.has_value());
  EXPECT_EQ(r.ConntrackMaxHasta, 2000u);
  // An optional used as a condition tells whether it holds a value, not whether that value is
  // nonzero. A delta of 0 would therefore fail this check too.
  EXPECT_FALSE(r.ListenDropsDelta || r.ListenOverflowsDelta || r.SynRetransDelta);
  EXPECT_FALSE(r.SwapoutMiB || r.PSIMemSomePct || r.PSIMemFullPct);

  // Ambiguo: ningún dato del servidor.
  const auto a = asociarEventoV2(filas, kExacto, muestra("2024-03-05T10:00:29Z", "2024-03-05T10:00:31Z"));
  // Comparing the whole structure catches server fields that the checks above don't name: whatever
  // isn't set in the expected event must keep its default. The corrected hour equals the client
  // hour because kExacto has an offset of 0.
  EXPECT_EQ(a, [&] {
    EventoCorrelacionV2 esperado;
    esperado.HoraClienteUTC = hora("2024-03-05T10:00:29Z");
    esperado.HoraCorregidaUTC = esperado.HoraClienteUTC;
    esperado.Destino = "erp";
    esperado.Modo = "nueva";
    esperado.Ciclo = 7;
    esperado.TCPMs = 650;
    esperado.TTFBMs = 900;
    esperado.FaseError = "espera";
    esperado.EstadoCobertura = "ambiguo";
    esperado.Nota = kAmbiguo;
    return esperado;
  }());
}

// The limit is strict: rows exactly 45 s apart are no gap, and one nanosecond more is. The second
// interval runs from 10:00:45 to 10:01:30.000000001. The counters don't change, so no other
// condition is mixed in.
TEST(AsociarEventoV2, HuecoDeCuarentaYCincoSegundosJustos) {
  const std::vector<filaServidorV2> filas = {
      fila("2024-03-05T10:00:00Z", "b",
           {{"TcpExt_ListenDrops", 1}, {"TcpExt_ListenOverflows", 1}, {"TcpExt_TCPSynRetrans", 1}}),
      fila("2024-03-05T10:00:45Z", "b",
           {{"TcpExt_ListenDrops", 1}, {"TcpExt_ListenOverflows", 1}, {"TcpExt_TCPSynRetrans", 1}}),
      fila("2024-03-05T10:01:30.000000001Z", "b",
           {{"TcpExt_ListenDrops", 1}, {"TcpExt_ListenOverflows", 1}, {"TcpExt_TCPSynRetrans", 1}}),
  };
  EXPECT_FALSE(
      asociarEventoV2(filas, kExacto, muestra("2024-03-05T10:00:10Z", "2024-03-05T10:00:11Z")).Hueco);
  EXPECT_TRUE(asociarEventoV2(filas, kExacto, muestra("2024-03-05T10:01:10Z", "2024-03-05T10:01:11Z")).Hueco);
}

// Passes each pair of rows to the three counter functions, whose results are independent: one may
// have a value while the others are empty.
TEST(ContadoresServidor, DeltaSwapYPresion) {
  struct Caso {
    const char* nombre;
    filaServidorV2 antes;
    filaServidorV2 despues;
    // Empty also in the cases that test only pressure, because their rows carry no vm_pswpout.
    std::optional<std::uint64_t> delta;  // de vm_pswpout
    std::optional<double> swap;
    std::optional<double> psi;  // de psi_memory_some_total
  };
  // The rows are 30 s apart, so a stall of 30,000,000 µs is 100 %. That is still accepted, and one
  // microsecond more gives no value. The case with a non-positive interval swaps the two times.
  const char* t0 = "2024-03-05T10:00:00Z";
  const char* t30 = "2024-03-05T10:00:30Z";
  // A counter that decreases, is missing from one row or spans two boots gives no delta, and swap
  // and pressure are then empty too. Swap also needs a page size that is nonzero and equal in both
  // rows; without it the page delta is still 256. In the last case 2^40 pages of 2^40 bytes are
  // 2^80 bytes, beyond 64 bits, and the expected result is 2^60 MiB, written as 2^40 times 2^20.
  const Caso casos[] = {
      {"swap de 1 MiB y 10 %",
       fila(t0, "b", {{"vm_pswpout", 0}, {"page_size_bytes", 4096}, {"psi_memory_some_total", 0}}),
       fila(t30, "b", {{"vm_pswpout", 256}, {"page_size_bytes", 4096}, {"psi_memory_some_total", 3000000}}),
       256u, 1.0, 10.0},
      {"sin aumento",
       fila(t0, "b", {{"vm_pswpout", 7}, {"page_size_bytes", 4096}, {"psi_memory_some_total", 5}}),
       fila(t30, "b", {{"vm_pswpout", 7}, {"page_size_bytes", 4096}, {"psi_memory_some_total", 5}}), 0u, 0.0,
       0.0},
      {"contadores que bajan",
       fila(t0, "b", {{"vm_pswpout", 9}, {"page_size_bytes", 4096}, {"psi_memory_some_total", 9}}),
       fila(t30, "b", {{"vm_pswpout", 8}, {"page_size_bytes", 4096}, {"psi_memory_some_total", 8}}),
       std::nullopt, std::nullopt, std::nullopt},
      {"arranques distintos",
       fila(t0, "a", {{"vm_pswpout", 0}, {"page_size_bytes", 4096}, {"psi_memory_some_total", 0}}),
       fila(t30, "b", {{"vm_pswpout", 1}, {"page_size_bytes", 4096}, {"psi_memory_some_total", 1}}),
       std::nullopt, std::nullopt, std::nullopt},
      {"falta en una fila", fila(t0, "b", {{"page_size_bytes", 4096}}),
       fila(t30, "b", {{"vm_pswpout", 1}, {"page_size_bytes", 4096}, {"psi_memory_some_total", 1}}),
       std::nullopt, std::nullopt, std::nullopt},
      {"páginas de tamaño distinto", fila(t0, "b", {{"vm_pswpout", 0}, {"page_size_bytes", 4096}}),
       fila(t30, "b", {{"vm_pswpout", 256}, {"page_size_bytes", 8192}}), 256u, std::nullopt, std::nullopt},
      {"página de tamaño 0", fila(t0, "b", {{"vm_pswpout", 0}, {"page_size_bytes", 0}}),
       fila(t30, "b", {{"vm_pswpout", 256}, {"page_size_bytes", 0}}), 256u, std::nullopt, std::nullopt},
      {"sin tamaño de página", fila(t0, "b", {{"vm_pswpout", 0}}), fila(t30, "b", {{"vm_pswpout", 256}}),
       256u, std::nullopt, std::nullopt},
      {"presión del 100 %", fila(t0, "b", {{"psi_memory_some_total", 0}}),
       fila(t30, "b", {{"psi_memory_some_total", 30000000}}), std::nullopt, std::nullopt, 100.0},
      {"presión por encima del 100 %", fila(t0, "b", {{"psi_memory_some_total", 0}}),
       fila(t30, "b", {{"psi_memory_some_total", 30000001}}), std::nullopt, std::nullopt, std::nullopt},
      {"intervalo no positivo", fila(t30, "b", {{"psi_memory_some_total", 0}}),
       fila(t0, "b", {{"psi_memory_some_total", 1}}), std::nullopt, std::nullopt, std::nullopt},
      {"swap enorme sin desbordar", fila(t0, "b", {{"vm_pswpout", 0}, {"page_size_bytes", 1ull << 40}}),
       fila(t30, "b", {{"vm_pswpout", 1ull << 40}, {"page_size_bytes", 1ull << 40}}), 1ull << 40,
       1099511627776.0 * 1048576.0, std::nullopt},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    EXPECT_EQ(deltaServidorV2(c.antes, c.despues, "vm_pswpout"), c.delta);
    // The optionals are compared exactly, with no tolerance, so the expected figures have to be
    // the very doubles the functions return.
    EXPECT_EQ(swapServidorV2(c.antes, c.despues), c.swap);
    EXPECT_EQ(psiServidorV2(c.antes, c.despues, "psi_memory_some_total"), c.psi);
  }
}

// --- Correlación completa ---

const std::string kCSV =
    "timestamp_utc,boot_id,TcpExt_ListenDrops,TcpExt_ListenOverflows,TcpExt_TCPSynRetrans,listen443_recvq_"
    "sum\n"
    "2024-03-05T10:00:00Z,b1,10,5,100,1\n"
    "2024-03-05T10:00:30Z,b1,12,5,103,\n"
    "2024-03-05T10:01:00Z,b1,13,5,104,3\n";

// Corrida base (ciclos 10:00:01–10:00:11 y 10:00:31–10:00:41) con muestras anómalas.
ReporteV2 informeConAnomalias() {
  // Changes samples of the base report by position, so it depends on the order in which
  // informeBase lists the targets of a cycle. Four of the changed samples become events: a slow
  // connection, a failure, a late first byte and a long wait.
  ReporteV2 r = informeBase();
  auto& c1 = r.Ciclos[0].Muestras;
  // Moves this sample to 10:00:01.3, after the two at 10:00:01.1. It comes first in the report but
  // must come third among the events, which shows that they are sorted by time.
  c1[0].InicioUTC = r.Ciclos[0].InicioUTC.mas(300 * kMs);  // cloudflare, más tarde
  c1[0].TCPMs = 600;
  c1[1].OK = false;  // erp/nueva fallida a las 10:00:01.1
  c1[1].FaseError = "tcp";
  c1[1].TipoError = "timeout";
  c1[4].TTFBMs = 1500;  // google lenta, a la misma hora que erp/nueva
  c1[3].OK = false;     // cancelada: no es anómala
  c1[3].FaseError = "cancelado";
  auto& c2 = r.Ciclos[1].Muestras;
  c2[2].EsperaMs = 800;                                  // erp/reutilizada 10:00:31.1
  // The long duration matters to the coverage test: a window from 10:00:31.1 to 10:00:40.5 crosses
  // a row placed at 10:00:31.2 but fits after one at 10:00:31.
  c2[2].FinUTC = r.Ciclos[1].InicioUTC.mas(9500 * kMs);  // hasta 10:00:40.5
  return r;
}

TEST(CorrelacionarV2, EventosOrdenadosYContados) {
  const auto resultado = correlacionarV2(kCSV, informeConAnomalias());
  // ASSERT leaves the test here if the result is an error, so the std::get below cannot throw. The
  // message that reads the Error is evaluated only on failure.
  ASSERT_TRUE(std::holds_alternative<CorrelacionV2>(resultado)) << std::get<Error>(resultado).Texto;
  const auto& c = std::get<CorrelacionV2>(resultado);
  EXPECT_EQ(c.Sesion, "0123456789abcdef01234567");
  EXPECT_EQ(c.Corrida, "89abcdef0123456789abcdef");
  // A search limited to position 0 is a check of how the text begins; the rest of the note isn't
  // pinned down here. The report has no clock estimate, which is why the four events are
  // approximate.
  EXPECT_EQ(c.NotaReloj.rfind("Reloj sin verificar mediante NTP.", 0), 0u);
  ASSERT_EQ(c.Eventos.size(), 4u);
  // Mismas horas conservan el orden del informe (erp antes que google); cloudflare después.
  EXPECT_EQ(c.Eventos[0].Destino, "erp");
  EXPECT_EQ(c.Eventos[1].Destino, "google");
  EXPECT_EQ(c.Eventos[0].HoraClienteUTC, c.Eventos[1].HoraClienteUTC);
  EXPECT_EQ(c.Eventos[2].Destino, "cloudflare");
  EXPECT_EQ(c.Eventos[3].Modo, "reutilizada");
  EXPECT_EQ(c.Eventos[0].EstadoCobertura, "aproximado");
  EXPECT_EQ(c.Eventos[1].EstadoCobertura, "aproximado");
  EXPECT_EQ(c.Eventos[2].EstadoCobertura, "aproximado");
  EXPECT_EQ(c.Eventos[3].EstadoCobertura, "aproximado");
  EXPECT_EQ(c.Eventos[3].QHasta, 3u);
  // This event falls between 10:00:30 and 10:01:00. The queue cell of the 10:00:30 line in kCSV is
  // empty, and an empty cell must be read as absent, not as 0.
  EXPECT_FALSE(c.Eventos[3].QDesde.has_value());
  // The counts are events, observed, with a gap and without coverage, in that order. Approximate
  // matches count as observed.
  EXPECT_EQ(c.Cobertura, (CoberturaCorrelacionV2{4, 4, 0, 0}));
}

TEST(CorrelacionarV2, CoberturaCuentaHuecosYSinCobertura) {
  const std::string csv =
      "timestamp_utc,boot_id,TcpExt_ListenDrops,TcpExt_ListenOverflows,TcpExt_TCPSynRetrans\n"
      "2024-03-05T10:00:00Z,b1,1,1,1\n"
      "2024-03-05T10:00:31.2Z,b1,1,1,1\n"  // las muestras del ciclo 1 caen aquí
      "2024-03-05T10:01:30Z,b2,1,1,1\n";   // hueco de 58,8 s y reinicio
  ReporteV2 r = informeConAnomalias();
  // The two clock checks, at 10:00:00.5 and 10:00:42, lie on either side of the samples and have
  // an offset of 0. Events that were approximate without them are now "observado".
  r.RelojInicio = RelojV2{"estimado_ntp", hora("2024-03-05T10:00:00.5Z"), 0, 0.001};
  r.RelojFin = RelojV2{"estimado_ntp", hora("2024-03-05T10:00:42Z"), 0, 0.001};
  // La muestra del ciclo 2 cruza la fila de las 10:00:31,2: ambigua.
  const auto resultado = correlacionarV2(csv, r);
  ASSERT_TRUE(std::holds_alternative<CorrelacionV2>(resultado)) << std::get<Error>(resultado).Texto;
  const auto& c = std::get<CorrelacionV2>(resultado);
  ASSERT_EQ(c.Eventos.size(), 4u);
  EXPECT_EQ(c.Eventos[0].EstadoCobertura, "observado");
  EXPECT_EQ(c.Eventos[3].EstadoCobertura, "ambiguo");
  // The ambiguous event counts as not covered, so observed and uncovered add up to the four
  // events.
  EXPECT_EQ(c.Cobertura, (CoberturaCorrelacionV2{4, 3, 0, 1}));

  // Con el ciclo 2 dentro del hueco y sin reinicio: con_hueco cuenta en observados y con_hueco.
  const std::string csvHueco =
      "timestamp_utc,boot_id,TcpExt_ListenDrops,TcpExt_ListenOverflows,TcpExt_TCPSynRetrans\n"
      "2024-03-05T10:00:00Z,b1,1,1,1\n"
      "2024-03-05T10:00:31Z,b1,1,1,1\n"
      "2024-03-05T10:01:30Z,b1,1,1,1\n"
      "2024-03-05T10:02:30Z,b2,1,1,1\n";
  // The same report is used with the second row moved to 10:00:31. The last event now fits between
  // that row and 10:01:30, which are 59 s apart. The boot change at 10:02:30 lies outside this
  // interval and doesn't affect it.
  const auto conHueco = correlacionarV2(csvHueco, r);
  ASSERT_TRUE(std::holds_alternative<CorrelacionV2>(conHueco));
  const auto& h = std::get<CorrelacionV2>(conHueco);
  EXPECT_EQ(h.Eventos[3].EstadoCobertura, "con_hueco");
  // Events with a gap are a subset of the observed ones, so the fields must not be added together
  // to get the total: here 4 observed already include the 1 with a gap.
  EXPECT_EQ(h.Cobertura, (CoberturaCorrelacionV2{4, 4, 1, 0}));
}

// A report with nothing unusual is a valid result, not an error. The JSON must still carry the
// coverage object with zeros and an empty array rather than leave them out.
TEST(CorrelacionarV2, SinAnomaliasListaVacia) {
  const auto resultado = correlacionarV2(kCSV, informeBase());
  ASSERT_TRUE(std::holds_alternative<CorrelacionV2>(resultado));
  const std::string json = correlacionRedJSON(std::get<CorrelacionV2>(resultado));
  EXPECT_NE(
      json.find(
          ",\"cobertura\":{\"eventos\":0,\"observados\":0,\"con_hueco\":0,\"sin_cobertura\":0},\"eventos\":[]}"),
      std::string::npos)
      << json;
}

// Checks the order of validation and the exact error texts.
TEST(CorrelacionarV2, PrimerErrorGana) {
  ReporteV2 malo = informeBase();
  // The base report has this same session in lower case, so the capital letters alone make the
  // report invalid.
  malo.Sesion = "0123456789ABCDEF01234567";
  struct Caso {
    const char* nombre;
    std::string csv;
    const ReporteV2* informe;
    const char* error;
  };
  const ReporteV2 bueno = informeBase();
  // In the first case both inputs are bad and the report's message is expected, so the report has
  // to be validated before the CSV is read. The third has a complete header and no rows, which is
  // a different error from an empty text.
  const Caso casos[] = {
      {"informe y CSV malos", "", &malo, "informe de medición inválido o con marcas de tiempo incoherentes"},
      {"CSV malo", "", &bueno, "CSV vacío o mayor a 8 MiB"},
      {"CSV sin filas",
       "timestamp_utc,boot_id,TcpExt_ListenDrops,TcpExt_ListenOverflows,TcpExt_TCPSynRetrans\n", &bueno,
       "CSV sin muestras de servidor"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    const auto r = correlacionarV2(c.csv, *c.informe);
    // Stops the whole test, not just this case, because std::get would throw on a result that
    // isn't an Error.
    ASSERT_TRUE(std::holds_alternative<Error>(r));
    EXPECT_EQ(std::get<Error>(r).Texto, c.error);
  }
}

// Fixes the full JSON text of one event, including key order, number format and the way absent
// values are written.
TEST(CorrelacionV2AJSON, FormaDeUnEvento) {
  ReporteV2 r = informeBase(1);
  MuestraV2& m = r.Ciclos[0].Muestras[1];
  m.OK = false;
  m.FaseError = "tcp";
  // An absent time must come out as null with its key kept, unlike an empty fase_error.
  m.TCPMs.reset();
  m.InicioUTC = hora("2024-03-05T10:00:05.25Z");
  m.FinUTC = hora("2024-03-05T10:00:06Z");
  // Only the initial clock check is given, with an offset of 1500 ms. The hour 10:00:05.25 is
  // corrected to 10:00:06.75, and the event is still marked as approximate.
  r.RelojInicio = RelojV2{"estimado_ntp", hora("2024-03-05T10:00:00.5Z"), 1500, 0.5};
  const auto resultado = correlacionarV2(kCSV, r);
  ASSERT_TRUE(std::holds_alternative<CorrelacionV2>(resultado));
  // The whole string is compared, so adding, renaming or moving a key breaks this test. Fractions
  // of a second carry no trailing zeros, the empty queue cell at 10:00:30 appears as a null
  // q_hasta, and counters that kCSV has no column for are null too.
  EXPECT_EQ(
      correlacionRedJSON(std::get<CorrelacionV2>(resultado)),
      "{\"sesion\":\"0123456789abcdef01234567\",\"corrida\":\"89abcdef0123456789abcdef\",\"nota_reloj\":\"Corrección aproximada con una estimación NTP; su incertidumbre no acota la deriva de toda la sesión ni el reloj del servidor.\",\"cobertura\":{\"eventos\":1,\"observados\":1,\"con_hueco\":0,\"sin_cobertura\":0},\"eventos\":[{\"hora_cliente_utc\":\"2024-03-05T10:00:05.25Z\",\"hora_corregida_utc\":\"2024-03-05T10:00:06.75Z\",\"destino\":\"erp\",\"modo\":\"nueva\",\"ciclo\":1,\"tcp_ms\":null,\"tls_ms\":30,\"espera_ms\":40,\"ttfb_ms\":100,\"fase_error\":\"tcp\",\"estado_cobertura\":\"aproximado\",\"servidor_desde_utc\":\"2024-03-05T10:00:00Z\",\"servidor_hasta_utc\":\"2024-03-05T10:00:30Z\",\"hueco\":false,\"listen_drops_delta\":2,\"listen_overflows_delta\":0,\"syn_retrans_delta\":3,\"q_desde\":1,\"q_hasta\":null,\"conntrack_desde\":null,\"conntrack_hasta\":null,\"conntrack_max_desde\":null,\"conntrack_max_hasta\":null,\"swapout_mib\":null,\"psi_mem_some_pct\":null,\"psi_mem_full_pct\":null,\"nota\":\"Contadores agregados del servidor entre extremos; las colas y conntrack se observan solo en los extremos. No identifican esta conexión ni prueban causalidad. La alineación temporal es aproximada.\"}]}");
}

TEST(CorrelacionV2AJSON, FaseErrorVaciaSeOmite) {
  CorrelacionV2 c;
  // A default event has an empty fase_error; only the hour and the state are filled in below.
  c.Eventos.emplace_back();
  c.Eventos.back().HoraClienteUTC = hora("2024-03-05T10:00:00Z");
  c.Eventos.back().EstadoCobertura = "sin_datos";
  const std::string json = correlacionRedJSON(c);
  EXPECT_EQ(json.find("fase_error"), std::string::npos) << json;
  // Looking for the two neighbours side by side shows that the key was left out together with its
  // comma, and that an absent ttfb_ms next to it is still written as null.
  EXPECT_NE(json.find("\"ttfb_ms\":null,\"estado_cobertura\":\"sin_datos\""), std::string::npos) << json;
}

}  // namespace
}  // namespace trovak
