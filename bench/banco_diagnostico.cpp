// Diagnóstico y escritura JSON de un informe de red completo, como en cada petición de
// estado: 240 ciclos (2 horas a 30 s) y 1500 ciclos.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "analisis/diagnostico.h"
#include "red/reporte_json.h"

namespace trovak {
namespace {

// Generador determinista para que cada ejecución mida el mismo informe.
class Azar {
 public:
  // A 64-bit linear congruential step: the unsigned product wraps modulo 2^64, which is well
  // defined. The shift keeps the top 53 bits, as many as a double holds exactly, and dividing by
  // 2^53 gives a fraction from 0 to just under 1 that is scaled onto a..b. The low bits are
  // dropped because they repeat with short periods in this kind of generator.
  double entre(double a, double b) {
    estado_ = estado_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return a + (b - a) * static_cast<double>(estado_ >> 11) / static_cast<double>(1ULL << 53);
  }

 private:
  // Fixed seed: every new generator replays the same sequence, so results depend on the order and
  // number of calls.
  std::uint64_t estado_ = 42;
};

// Builds the report from a fresh generator, so the 1500-cycle report begins with the same cycles
// as the 240-cycle one. Adding or removing a draw shifts every value after it.
ReporteV2 informe(int ciclos) {
  Azar azar;
  const Tiempo inicio = Tiempo::desdeNanos(1709647200LL * 1000000000LL);
  ReporteV2 r;
  r.Esquema = kEsquemaRed;
  r.Version = kVersion;
  r.Sesion = "0123456789abcdef01234567";
  r.Corrida = "89abcdef0123456789abcdef";
  r.InicioUTC = inicio;
  r.Estado = "en_curso";
  r.Parametros = {120, 30, true, true, false};
  r.RelojInicio = RelojV2{"estimado_ntp", inicio, -12.5, 3.25};
  const char* destinos[][2] = {{"cloudflare", "nueva"},
                               {"erp", "nueva"},
                               {"erp", "reutilizada"},
                               {"estatico", "nueva"},
                               {"google", "nueva"}};
  for (int n = 1; n <= ciclos; ++n) {
    const Tiempo t0 = inicio.mas(static_cast<std::int64_t>(n) * 30'000'000'000LL + 123'456'789);
    CicloV2 c;
    c.Numero = n;
    c.InicioUTC = t0;
    c.FinUTC = t0.mas(1'850'000'000);
    c.Red.Tipo = "wifi";
    c.Red.SenalPct = 70 + n % 20;
    c.Red.VelocidadMbps = 866;
    c.Red.MarcaUTC = t0;
    c.Red.Gateway = {"medido", 4, 4, 0, 0, {}};
    for (int i = 0; i < 4; ++i) {
      c.Red.Gateway.Muestras.push_back({t0.mas(i * 250'000'000LL), "ok", std::round(azar.entre(1, 9))});
    }
    // Copied after the loop so that it carries the four samples too.
    c.Red.EcoERP = c.Red.Gateway;
    for (auto& [destino, modo] : destinos) {
      MuestraV2 m;
      m.Ciclo = n;
      m.Destino = destino;
      m.Modo = modo;
      m.InicioUTC = t0.mas(1'000'000);
      m.FinUTC = t0.mas(400'000'000);
      // Fails all five samples of every 37th cycle: 6 cycles out of 240, 40 out of 1500.
      m.OK = n % 37 != 0;
      m.Reusada = std::string(modo) == "reutilizada";
      // Reused connections leave these three phases unset and draw no numbers for them.
      if (!m.Reusada) {
        m.DNSMs = r2(azar.entre(1, 40));
        // Every 50th cycle widens the range to 900, so a slow connection is possible there but not
        // certain.
        m.TCPMs = r2(azar.entre(10, n % 50 == 0 ? 900 : 120));
        m.TLSMs = r2(azar.entre(20, 160));
      }
      m.EsperaMs = r2(azar.entre(30, 600));
      // Each time builds on the previous one, so this order matters: a wait of 100 plus 50 gives
      // 150, plus 20 gives a total of 170, and the download below is the remaining 20.
      m.TTFBMs = r2(*m.EsperaMs + azar.entre(30, 300));
      m.TotalMs = r2(*m.TTFBMs + azar.entre(1, 80));
      if (m.OK) {
        m.DescargaMs = r2(*m.TotalMs - *m.TTFBMs);
        m.HTTPStatus = 200;
      } else {
        m.HTTPStatus = 503;
        m.FaseError = "http";
        m.TipoError = "http";
      }
      m.BytesLeidos = 15086;
      m.IntentosTCP = m.Reusada ? 0 : 1;
      c.Muestras.push_back(std::move(m));
    }
    r.Ciclos.push_back(std::move(c));
  }
  return r;
}

// Lo que hace la petición de estado sobre su copia: diagnóstico y luego JSON.
void DiagnosticoYJSON(benchmark::State& state) {
  ReporteV2 r = informe(static_cast<int>(state.range(0)));
  std::size_t bytes = 0;
  for (auto _ : state) {
    // Recomputed in each iteration and stored in the report before writing, so both costs are
    // timed.
    r.Diagnostico = diagnosticarV2(r.Ciclos);
    std::string json = reporteRedJSON(r);
    bytes = json.size();
    benchmark::DoNotOptimize(json.data());
  }
  state.counters["bytes_json"] = static_cast<double>(bytes);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(DiagnosticoYJSON)->Arg(240)->Arg(1500)->Unit(benchmark::kMicrosecond);

void SoloDiagnostico(benchmark::State& state) {
  const ReporteV2 r = informe(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    DiagnosticoV2 d = diagnosticarV2(r.Ciclos);
    benchmark::DoNotOptimize(d);
  }
}
BENCHMARK(SoloDiagnostico)->Arg(240)->Arg(1500)->Unit(benchmark::kMicrosecond);

void SoloJSON(benchmark::State& state) {
  ReporteV2 r = informe(static_cast<int>(state.range(0)));
  // Done once before the loop, so that only the writing is timed.
  r.Diagnostico = diagnosticarV2(r.Ciclos);
  for (auto _ : state) {
    std::string json = reporteRedJSON(r);
    benchmark::DoNotOptimize(json.data());
  }
}
BENCHMARK(SoloJSON)->Arg(240)->Arg(1500)->Unit(benchmark::kMicrosecond);

// Lectura del mismo informe, como en la importación de un archivo exportado.
void LeerJSON(benchmark::State& state) {
  ReporteV2 r = informe(static_cast<int>(state.range(0)));
  r.Diagnostico = diagnosticarV2(r.Ciclos);
  const std::string json = reporteRedJSON(r);
  for (auto _ : state) {
    auto leido = leerReporte(json);
    benchmark::DoNotOptimize(leido);
  }
  // Throughput counts the JSON text read, not the decoded report.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * json.size()));
}
BENCHMARK(LeerJSON)->Arg(240)->Arg(1500)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace trovak
