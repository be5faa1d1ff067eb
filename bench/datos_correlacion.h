// Datos de los bancos de correlación de red: una corrida de `ciclos` ciclos con muestras
// anómalas y un CSV de telemetría de 15000 filas y unos 8 MiB que la cubre.
#pragma once

#include <cstdint>
#include <string>

#include "analisis/telemetria.h"
#include "comun/tiempo.h"
#include "red/reporte.h"

namespace trovak::banco {

inline constexpr std::int64_t kSeg = 1'000'000'000;
inline constexpr std::int64_t kMs = 1'000'000;

// Inicio de la corrida: 2024-03-05T10:00:00Z.
inline const Tiempo kInicio = Tiempo::desdeNanos(1709632800LL * kSeg);

// Corrida de `ciclos` ciclos cada 7 s (así 1500 ciclos caben en las 3 horas) con
// `muestras` muestras por ciclo, todas anómalas (lentas o fallidas).
inline ReporteV2 informe(int ciclos, int muestras) {
  ReporteV2 r;
  r.Esquema = kEsquemaRed;
  r.Version = kVersion;
  r.Sesion = "0123456789abcdef01234567";
  r.Corrida = "89abcdef0123456789abcdef";
  r.InicioUTC = kInicio;
  r.Estado = "completado";
  r.Parametros = {120, 30, false, false, false};
  r.RelojInicio = RelojV2{"estimado_ntp", kInicio.mas(200 * kMs), 12.5, 3.25};
  const char* pares[][2] = {{"cloudflare", "nueva"},     {"erp", "nueva"},
                            {"erp", "reutilizada"},      {"estatico", "nueva"},
                            {"google", "nueva"},         {"cloudflare", "reutilizada"},
                            {"estatico", "reutilizada"}, {"google", "reutilizada"}};
  for (int n = 1; n <= ciclos; ++n) {
    CicloV2 c;
    c.Numero = n;
    c.InicioUTC = kInicio.mas(static_cast<std::int64_t>(n) * 7 * kSeg);
    c.FinUTC = c.InicioUTC.mas(5 * kSeg);
    c.Red.Tipo = "wifi";
    c.Red.SenalPct = 70;
    c.Red.VelocidadMbps = 866;
    c.Red.MarcaUTC = c.InicioUTC;
    c.Red.Gateway = {"medido", 4, 4, 0, 0, {}};
    for (int i = 0; i < 4; ++i) c.Red.Gateway.Muestras.push_back({c.InicioUTC.mas(i * 250 * kMs), "ok", 3});
    c.Red.EcoERP = c.Red.Gateway;
    for (int i = 0; i < muestras; ++i) {
      MuestraV2 m;
      m.Ciclo = n;
      m.Destino = pares[i][0];
      m.Modo = pares[i][1];
      m.InicioUTC = c.InicioUTC.mas((100 + 37 * i) * kMs);
      m.FinUTC = m.InicioUTC.mas(1500 * kMs);
      m.OK = i % 2 == 0;
      m.Reusada = m.Modo == "reutilizada";
      m.DNSMs = 4.25;
      m.TCPMs = 612.5;
      m.TLSMs = 48.75;
      m.EsperaMs = 130.5;
      m.TTFBMs = 1210.25;
      if (m.OK) {
        m.DescargaMs = 12.5;
        m.TotalMs = 1222.75;
        m.HTTPStatus = 200;
      } else {
        m.FaseError = "espera";
        m.TipoError = "timeout";
      }
      m.BytesLeidos = 4096;
      m.IntentosTCP = 1;
      c.Muestras.push_back(std::move(m));
    }
    r.Ciclos.push_back(std::move(c));
  }
  r.FinUTC = r.Ciclos.back().FinUTC.mas(kSeg);
  r.ExportadoUTC = r.FinUTC->mas(60 * kSeg);
  r.Consentimiento = true;
  return r;
}

// CSV de 15000 filas cada segundo desde 1 min antes del inicio, con todas las columnas y
// una columna ignorada que lo lleva a unos 8 MiB; el arranque cambia a mitad.
inline std::string csv() {
  constexpr std::size_t kFilas = 15000;
  constexpr std::size_t kObjetivo = 8'388'608 - 4096;
  std::string s =
      "timestamp_utc,boot_id,TcpExt_ListenDrops,TcpExt_ListenOverflows,TcpExt_TCPSynRetrans,"
      "listen443_recvq_sum,nf_conntrack_count,nf_conntrack_max,vm_pswpout,page_size_bytes,"
      "psi_memory_some_total,psi_memory_full_total,relleno\n";
  // Cada fila se rellena hasta el mismo largo para acercarse al límite sin pasarlo.
  const std::size_t largoFila = (kObjetivo - s.size()) / kFilas;
  Tiempo t = kInicio.mas(-60 * kSeg);
  for (std::size_t i = 0; i < kFilas; ++i, t = t.mas(kSeg)) {
    const std::string boot =
        i < kFilas / 2 ? "0b9a7c3e-1d2f-4a5b-8c6d-7e8f9a0b1c2d" : "5f4e3d2c-1b0a-4988-8776-655443322110";
    std::string fila = formatearUTC(t) + "," + boot + "," + std::to_string(100 + i / 10) + "," +
                       std::to_string(40 + i / 100) + "," + std::to_string(3000 + i) + "," +
                       std::to_string(i % 17) + "," + std::to_string(5000 + i % 300) + ",262144," +
                       std::to_string(9000 + i * 3) + ",4096," + std::to_string(1000000 + i * 20000) + "," +
                       std::to_string(300000 + i * 1000) + ",";
    fila.append(largoFila - 1 - fila.size(), 'x');
    s += fila;
    s += '\n';
  }
  return s;
}

}  // namespace trovak::banco
