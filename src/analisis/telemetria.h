// Entradas del cruce de una corrida de red con la telemetría del servidor del ERP: la
// comprobación del informe para la correlación (más estricta con las marcas de tiempo que
// la de importación), la lectura del CSV de contadores del núcleo y el ajuste del reloj
// del PC a partir de sus propias comprobaciones NTP.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "comun/tiempo.h"
#include "red/reporte.h"

namespace trovak {

inline constexpr std::string_view kErrInformeCorrelacion =
    "informe de medición inválido o con marcas de tiempo incoherentes";
inline constexpr std::string_view kErrCSVVacio = "CSV vacío o mayor a 8 MiB";
inline constexpr std::string_view kErrCabeceraCSV = "cabecera CSV inválida";
inline constexpr std::string_view kErrCabeceraRepetida = "cabecera CSV vacía o repetida";
inline constexpr std::string_view kErrColumnasCSV =
    "CSV sin las columnas obligatorias de timestamp, arranque o TCP";
inline constexpr std::string_view kErrSinMuestrasCSV = "CSV sin muestras de servidor";
inline constexpr std::string_view kErrFormatoCSV = "formato CSV inválido";
inline constexpr std::string_view kErrFilasCSV = "CSV supera 15000 filas";
inline constexpr std::string_view kErrMarcaCSV = "CSV con timestamp UTC, arranque u orden inválido";
inline constexpr std::string_view kErrMetricaCSV = "CSV con una métrica numérica inválida";
inline constexpr std::string_view kErrContadorTCP = "CSV con contador TCP obligatorio ausente";

inline constexpr std::size_t kMaxBytesCSVServidor = 8'388'608;
inline constexpr std::size_t kMaxFilasCSVServidor = 15'000;

// Columnas de contadores en su orden fijo; las tres primeras son obligatorias.
inline constexpr std::array<std::string_view, 10> kContadoresServidor = {
    "TcpExt_ListenDrops",    "TcpExt_ListenOverflows", "TcpExt_TCPSynRetrans", "listen443_recvq_sum",
    "nf_conntrack_count",    "nf_conntrack_max",       "vm_pswpout",           "page_size_bytes",
    "psi_memory_some_total", "psi_memory_full_total"};
inline constexpr std::size_t kContadoresObligatorios = 3;

// Una línea de datos del CSV del servidor.
struct filaServidorV2 {
  Tiempo t;          // marca de tiempo de la fila (UTC)
  std::string boot;  // identificador de arranque; si cambia, el servidor se reinició
  // Contadores en el orden de kContadoresServidor; sin valor si la celda estaba vacía.
  std::array<std::optional<std::uint64_t>, kContadoresServidor.size()> valores;

  // Valor del contador de esa columna; sin valor si falta o la columna no es de contador.
  std::optional<std::uint64_t> valor(std::string_view columna) const;
};

// Sin valor si el informe sirve para correlacionar; si no, kErrInformeCorrelacion.
Resultado<> validarReporteCorrelacionV2(const ReporteV2& r);

// Lee el CSV de telemetría: filas en orden estrictamente creciente de tiempo, o un error
// con uno de los mensajes de arriba.
Resultado<std::vector<filaServidorV2>> leerCSVCorrelacionV2(std::string_view csv);

// Estimación del reloj de una comprobación NTP, si se puede usar.
struct EstimacionReloj {
  bool Usable = false;
  double OffsetMs = 0;         // hora NTP menos hora del PC
  double IncertidumbreMs = 0;  // cota del error del desfase
};
EstimacionReloj estimacionRelojCorrelacionV2(const std::optional<RelojV2>& reloj);

// Cómo llevar las marcas del PC a la hora UTC verdadera.
struct AjusteReloj {
  bool Corregido = false;     // se suma OffsetNs a cada marca del cliente
  bool Aproximado = true;     // la alineación es solo aproximada
  std::int64_t OffsetNs = 0;  // hora NTP menos hora del PC
  std::int64_t MargenNs = 0;  // semiancho de la incertidumbre, a cada lado de cada intervalo
  std::string Nota;           // texto para el usuario
  friend bool operator==(const AjusteReloj&, const AjusteReloj&) = default;
};
AjusteReloj ajustarRelojCorrelacionV2(const ReporteV2& r);

}  // namespace trovak
