// Cruce de una corrida de red con la telemetría del servidor del ERP: cada muestra
// anómala se lleva a la línea de tiempo del servidor (tras el ajuste del reloj), se busca
// el par de filas del CSV que la encierra y se informa qué hicieron los contadores entre
// ellas. Los contadores son agregados de toda la máquina: no identifican la conexión del
// usuario ni prueban una causa, y cada evento lo dice en su nota.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "analisis/telemetria.h"
#include "comun/error.h"
#include "red/decodificar.h"
#include "red/reporte.h"

namespace trovak {

// Un intento anómalo del cliente y lo que el servidor registró a su alrededor.
struct EventoCorrelacionV2 {
  Tiempo HoraClienteUTC;                   // inicio de la muestra según el PC
  std::optional<Tiempo> HoraCorregidaUTC;  // con el desfase NTP sumado, si se corrigió
  std::string Destino;                     // destino de la muestra
  std::string Modo;                        // modo de conexión de la muestra
  std::int64_t Ciclo = 0;                  // número del ciclo
  std::optional<double> TCPMs;             // copiados de la muestra
  std::optional<double> TLSMs;
  std::optional<double> EsperaMs;
  std::optional<double> TTFBMs;
  std::string FaseError;                   // se omite en JSON si está vacía
  std::string EstadoCobertura;             // "sin_datos", "ambiguo", "reinicio", "observado", …
  std::optional<Tiempo> ServidorDesdeUTC;  // fila del servidor anterior al evento
  std::optional<Tiempo> ServidorHastaUTC;  // fila del servidor posterior al evento
  bool Hueco = false;                      // las dos filas distan más de 45 s
  std::optional<std::uint64_t> ListenDropsDelta;
  std::optional<std::uint64_t> ListenOverflowsDelta;
  std::optional<std::uint64_t> SynRetransDelta;
  std::optional<std::uint64_t> QDesde;  // "listen443_recvq_sum" en cada extremo
  std::optional<std::uint64_t> QHasta;
  std::optional<std::uint64_t> ConntrackDesde;
  std::optional<std::uint64_t> ConntrackHasta;
  std::optional<std::uint64_t> ConntrackMaxDesde;
  std::optional<std::uint64_t> ConntrackMaxHasta;
  std::optional<double> SwapoutMiB;     // memoria enviada a swap entre las filas
  std::optional<double> PSIMemSomePct;  // parte del intervalo con esperas de memoria "some"
  std::optional<double> PSIMemFullPct;  // lo mismo para "full"
  std::string Nota;                     // explicación del estado
  friend bool operator==(const EventoCorrelacionV2&, const EventoCorrelacionV2&) = default;
};

struct CoberturaCorrelacionV2 {
  std::int64_t Eventos = 0;       // todos los eventos
  std::int64_t Observados = 0;    // en uno de los cinco estados observados
  std::int64_t ConHueco = 0;      // observados con hueco
  std::int64_t SinCobertura = 0;  // "sin_datos", "ambiguo" o "reinicio"
  friend bool operator==(const CoberturaCorrelacionV2&, const CoberturaCorrelacionV2&) = default;
};

void describir(auto& v, RegistroDe<EventoCorrelacionV2> auto& e) {
  v("hora_cliente_utc", e.HoraClienteUTC);
  v("hora_corregida_utc", e.HoraCorregidaUTC);
  v("destino", e.Destino);
  v("modo", e.Modo);
  v("ciclo", e.Ciclo);
  v("tcp_ms", e.TCPMs);
  v("tls_ms", e.TLSMs);
  v("espera_ms", e.EsperaMs);
  v("ttfb_ms", e.TTFBMs);
  v("fase_error", e.FaseError, kOmitirVacio);
  v("estado_cobertura", e.EstadoCobertura);
  v("servidor_desde_utc", e.ServidorDesdeUTC);
  v("servidor_hasta_utc", e.ServidorHastaUTC);
  v("hueco", e.Hueco);
  v("listen_drops_delta", e.ListenDropsDelta);
  v("listen_overflows_delta", e.ListenOverflowsDelta);
  v("syn_retrans_delta", e.SynRetransDelta);
  v("q_desde", e.QDesde);
  v("q_hasta", e.QHasta);
  v("conntrack_desde", e.ConntrackDesde);
  v("conntrack_hasta", e.ConntrackHasta);
  v("conntrack_max_desde", e.ConntrackMaxDesde);
  v("conntrack_max_hasta", e.ConntrackMaxHasta);
  v("swapout_mib", e.SwapoutMiB);
  v("psi_mem_some_pct", e.PSIMemSomePct);
  v("psi_mem_full_pct", e.PSIMemFullPct);
  v("nota", e.Nota);
}

void describir(auto& v, RegistroDe<CoberturaCorrelacionV2> auto& c) {
  v("eventos", c.Eventos);
  v("observados", c.Observados);
  v("con_hueco", c.ConHueco);
  v("sin_cobertura", c.SinCobertura);
}

struct CorrelacionV2 {
  std::string Sesion;
  std::string Corrida;
  std::string NotaReloj;  // nota del ajuste de reloj
  CoberturaCorrelacionV2 Cobertura;
  std::vector<EventoCorrelacionV2> Eventos;  // por hora del cliente, en orden estable
  friend bool operator==(const CorrelacionV2&, const CorrelacionV2&) = default;
};

void describir(auto& v, RegistroDe<CorrelacionV2> auto& c) {
  v("sesion", c.Sesion);
  v("corrida", c.Corrida);
  v("nota_reloj", c.NotaReloj);
  v("cobertura", c.Cobertura);
  v("eventos", c.Eventos);
}

// Aumento del contador entre dos filas del mismo arranque; sin valor si falta en alguna,
// cambió el arranque o el contador bajó.
std::optional<std::uint64_t> deltaServidorV2(const filaServidorV2& antes, const filaServidorV2& despues,
                                             std::string_view contador);

// Porcentaje del intervalo entre las filas con esperas por presión de memoria (total en
// microsegundos); sin valor si no hay aumento, el intervalo no es positivo o sale de 0..100.
std::optional<double> psiServidorV2(const filaServidorV2& antes, const filaServidorV2& despues,
                                    std::string_view columna);

// MiB enviados a swap entre las filas; sin valor sin aumento o sin un tamaño de página
// común y distinto de cero.
std::optional<double> swapServidorV2(const filaServidorV2& antes, const filaServidorV2& despues);

// Coloca una muestra entre las filas del servidor (ordenadas por tiempo) con búsqueda binaria.
EventoCorrelacionV2 asociarEventoV2(const std::vector<filaServidorV2>& filas, const AjusteReloj& ajuste,
                                    const MuestraV2& m);

// Cruza el CSV con el informe; un error con el primer mensaje de las comprobaciones.
Resultado<CorrelacionV2> correlacionarV2(std::string_view csv, const ReporteV2& r);

// La correlación como objeto JSON compacto.
std::string correlacionRedJSON(const CorrelacionV2& c);

// Cuerpo de POST /api/v2/correlacion: {"reporte": informe, "csv": texto}.
struct CuerpoCorrelacionRed {
  ReporteV2 Reporte;
  std::string CSV;
};
void describir(auto& v, RegistroDe<CuerpoCorrelacionRed> auto& c) {
  v("reporte", c.Reporte);
  v("csv", c.CSV);
}

}  // namespace trovak
