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

#include "analisis/correlacion_v2.h"
#include "comun/json_escritor.h"
#include "red/reporte_v2_json.h"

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

constexpr std::int64_t kSeg = 1'000'000'000;
constexpr std::int64_t kMs = 1'000'000;

// Inicio de la corrida: 2024-03-05T10:00:00Z.
const Tiempo kInicio = Tiempo::desdeNanos(1709632800LL * kSeg);

// Corrida de `ciclos` ciclos cada 7 s (así 1500 ciclos caben en las 3 horas) con
// `muestras` muestras por ciclo, todas anómalas (lentas o fallidas).
ReporteV2 informe(int ciclos, int muestras) {
  ReporteV2 r;
  r.Esquema = kEsquemaV2;
  r.Version = kVersionV2;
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
std::string csv() {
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

Peticion peticion(const ReporteV2& r, const std::string& texto) {
  Peticion p;
  p.metodo = "POST";
  p.ruta = "/api/v2/correlacion";
  p.cabeceras = {{"Content-Type", "application/json"}};
  p.cuerpo = "{\"reporte\":" + reporteV2AJSON(r) + ",\"csv\":" + cadenaJSON(texto) + "}";
  return p;
}

double mib(std::int64_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

// El manejador entero; `estado` es el código HTTP que debe dar.
void medirManejador(benchmark::State& state, const Peticion& p, int estado) {
  if (p.cuerpo.size() > kLimiteCorrelacionV2) state.SkipWithError("el cuerpo pasa de 12 MiB");
  std::int64_t pico = 0;
  for (auto _ : state) {
    const std::int64_t base = gVivos.load();
    gPico = base;
    Respuesta r = apiV2Correlacion(p);
    pico = std::max(pico, gPico.load() - base);
    if (r.estado != estado)
      state.SkipWithError(("estado " + std::to_string(r.estado) + ": " + r.cuerpo).c_str());
    benchmark::DoNotOptimize(r);
  }
  state.counters["cuerpo_MiB"] = mib(static_cast<std::int64_t>(p.cuerpo.size()));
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
    if (!std::holds_alternative<CorrelacionV2>(c)) state.SkipWithError(std::get<ErrorV2>(c).texto.c_str());
    std::string json = correlacionV2AJSON(std::get<CorrelacionV2>(c));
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
