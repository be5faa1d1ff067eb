// Correlación de una corrida de red con la telemetría del servidor en los límites de la
// ruta: un CSV de 15000 filas y unos 8 MiB dentro de un cuerpo de hasta 12 MiB, con
// muestras anómalas en todos los ciclos. Mide el manejador entero (lectura JSON,
// comprobaciones, correlación y escritura de la respuesta) y el pico de memoria del
// montículo durante una llamada.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>

#include "../tests/apoyo/rutas_analisis.h"
#include "analisis/correlacion.h"
#include "app/limites_cuerpo.h"
#include "comun/json_escritor.h"
#include "datos_correlacion.h"
#include "red/reporte_json.h"

// Cuenta los bytes vivos del montículo y su máximo para medir el pico de una llamada.
namespace {
std::atomic<std::int64_t> gVivos{0};
std::atomic<std::int64_t> gPico{0};

void* reservar(std::size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (!p) throw std::bad_alloc();
  const std::int64_t vivos = gVivos += static_cast<std::int64_t>(malloc_usable_size(p));
  std::int64_t pico = gPico.load(std::memory_order_relaxed);
  while (vivos > pico && !gPico.compare_exchange_weak(pico, vivos)) {
  }
  return p;
}

void liberar(void* p) {
  if (!p) return;
  gVivos -= static_cast<std::int64_t>(malloc_usable_size(p));
  std::free(p);
}
}  // namespace

void* operator new(std::size_t n) { return reservar(n); }
void* operator new[](std::size_t n) { return reservar(n); }
void operator delete(void* p) noexcept { liberar(p); }
void operator delete[](void* p) noexcept { liberar(p); }
void operator delete(void* p, std::size_t) noexcept { liberar(p); }
void operator delete[](void* p, std::size_t) noexcept { liberar(p); }

namespace trovak {
namespace {

using banco::csv;
using banco::informe;

Peticion peticion(const ReporteV2& r, const std::string& texto) {
  Peticion p;
  p.Metodo = "POST";
  p.Ruta = "/api/v2/correlacion";
  p.Cabeceras = {{"Content-Type", "application/json"}};
  p.Cuerpo = "{\"reporte\":" + reporteRedJSON(r) + ",\"csv\":" + cadenaJSON(texto) + "}";
  return p;
}

double mib(std::int64_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

// El manejador entero; `estado` es el código HTTP que debe dar.
void medirManejador(benchmark::State& state, const Peticion& p, int estado) {
  if (p.Cuerpo.size() > kLimiteCorrelacion) state.SkipWithError("el cuerpo pasa de 12 MiB");
  std::int64_t pico = 0;
  for (auto _ : state) {
    const std::int64_t base = gVivos.load();
    gPico = base;
    Respuesta r = prueba::atenderAnalisis("/api/v2/correlacion", p);
    pico = std::max(pico, gPico.load() - base);
    if (r.Estado != estado)
      state.SkipWithError(("estado " + std::to_string(r.Estado) + ": " + r.Cuerpo).c_str());
    benchmark::DoNotOptimize(r);
  }
  state.counters["cuerpo_MiB"] = mib(static_cast<std::int64_t>(p.Cuerpo.size()));
  state.counters["pico_MiB"] = mib(pico);  // sobre lo que ya había (el cuerpo incluido)
}

// La mayor corrida que admite la ruta: 250 ciclos de 5 muestras (límites de la
// comprobación de importación), todas anómalas: 1250 eventos.
void BM_ManejadorCorrelacion250Ciclos(benchmark::State& state) {
  static const Peticion p = peticion(informe(250, 5), csv());
  medirManejador(state, p, 200);
}
BENCHMARK(BM_ManejadorCorrelacion250Ciclos)->Unit(benchmark::kMillisecond);

// 1500 ciclos con tres muestras anómalas cada uno dentro de 12 MiB: la comprobación de
// importación (como mucho 250 ciclos) lo rechaza tras leer todo el cuerpo.
void BM_ManejadorCorrelacion1500Ciclos(benchmark::State& state) {
  static const Peticion p = peticion(informe(1500, 3), csv());
  medirManejador(state, p, 400);
}
BENCHMARK(BM_ManejadorCorrelacion1500Ciclos)->Unit(benchmark::kMillisecond);

// correlacionarV2 sola en su propio límite: 1500 ciclos de 8 muestras anómalas (12000
// eventos) sobre el CSV de 15000 filas, con la escritura de la respuesta.
void BM_CorrelacionarV2_1500Ciclos(benchmark::State& state) {
  static const ReporteV2 r = informe(1500, 8);
  static const std::string texto = csv();
  std::int64_t pico = 0;
  for (auto _ : state) {
    const std::int64_t base = gVivos.load();
    gPico = base;
    auto c = correlacionarV2(texto, r);
    if (!std::holds_alternative<CorrelacionV2>(c)) state.SkipWithError(std::get<Error>(c).Texto.c_str());
    std::string json = correlacionRedJSON(std::get<CorrelacionV2>(c));
    pico = std::max(pico, gPico.load() - base);
    state.counters["eventos"] = static_cast<double>(std::get<CorrelacionV2>(c).Eventos.size());
    benchmark::DoNotOptimize(json);
  }
  state.counters["csv_MiB"] = mib(static_cast<std::int64_t>(texto.size()));
  state.counters["pico_MiB"] = mib(pico);
}
BENCHMARK(BM_CorrelacionarV2_1500Ciclos)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace trovak

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  rusage uso{};
  getrusage(RUSAGE_SELF, &uso);
  std::printf("Pico de memoria residente del proceso: %.1f MiB\n",
              static_cast<double>(uso.ru_maxrss) / 1024.0);
  return 0;
}
