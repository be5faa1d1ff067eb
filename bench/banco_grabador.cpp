// CPU del grabador del navegador privado por suceso de red: una petición y su respuesta
// (clasificación de la dirección incluida, como lo hace la ventana), y una exportación llena.
#include <benchmark/benchmark.h>

#include "grabador.h"
#include "rutas.h"
#include "trovak/configuracion.h"

namespace {

using namespace trovak;
using namespace trovak::browser22;

const std::string kDireccion = "https://" + std::string(config::hostERP) +
                               "/v4/web/ajax.php?module=Dashboard&controller=Dashboard&function=read";

Recorder nuevo() {
  Recorder r("0123456789abcdef01234567", "89abcdef0123456789abcdef", "cable");
  r.Begin(ahoraUTC());
  return r;
}

// Un par petición-respuesta: dos sucesos de red.
void BM_ParClasificadoYGrabado(benchmark::State& state) {
  Recorder r = nuevo();
  std::int64_t t = 0;
  for (auto _ : state) {
    if (r.Requests().size() >= 3900) {
      state.PauseTiming();
      r = nuevo();
      state.ResumeTiming();
    }
    const auto ruta = Routes::Classify(kDireccion, "GET", true);
    r.Request(ruta, "GET", t, true);
    const auto ruta2 = Routes::Classify(kDireccion, "GET", true);
    r.Response(ruta2, "GET", t + 1, 200);
    ++t;
  }
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_ParClasificadoYGrabado);

// Solo el grabador, con la ruta ya clasificada.
void BM_ParGrabado(benchmark::State& state) {
  Recorder r = nuevo();
  const auto ruta = Routes::Classify(kDireccion, "GET", true);
  std::int64_t t = 0;
  for (auto _ : state) {
    if (r.Requests().size() >= 3900) {
      state.PauseTiming();
      r = nuevo();
      state.ResumeTiming();
    }
    r.Request(ruta, "GET", t, true);
    r.Response(ruta, "GET", t + 1, 200);
    ++t;
  }
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_ParGrabado);

// Exportación con el máximo de registros (3900 peticiones y 100 navegaciones).
void BM_ExportarLleno(benchmark::State& state) {
  Recorder r = nuevo();
  const auto ruta = Routes::Classify(kDireccion, "GET", true);
  for (int i = 0; i < 3900; ++i) {
    r.Request(ruta, "GET", i, true);
    r.Response(ruta, "GET", i + 1, 200);
  }
  const auto inicio =
      Routes::Classify("https://" + std::string(config::hostERP) + "/v4/web/index.php", "GET", true);
  for (int i = 0; i < 100; ++i)
    r.Perf(inicio, 0, 5000, "\"1|1.5|2|3|50|80|90|2100|5|1563|63|0|0|0|5|402|3|402|1|42.25\"");
  r.Finish(6000, false);
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto texto = r.Export(6000);
    bytes = texto->size();
    benchmark::DoNotOptimize(texto);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ExportarLleno);

}  // namespace
