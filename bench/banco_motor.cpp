// GET /api/v2/estado con 240 ciclos en el motor (2 horas a 30 s): la consulta, servida del
// estado ya calculado, y el cálculo que sigue a cada cambio del informe (copia bajo el
// cerrojo, diagnóstico y escritura JSON fuera de él). El motor se llena con una corrida de
// sondas sustitutas en tiempo acortado (un segundo de corrida = 2 ms), sin tocar la red.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "app/api_red.h"
#include "datos_corrida.h"

namespace trovak {
namespace {

using namespace std::chrono_literals;

// Motor con una corrida de 120 minutos cada 30 s ya terminada: 240 ciclos. Un ciclo que
// se pasa de su ranura (máquina cargada) gasta la siguiente: se repite hasta tener los 240.
motorV2* motorLleno() {
  static std::unique_ptr<motorV2> m = [] {
    for (int intento = 0; intento < 3; ++intento) {
      // Ranuras de 60 ms: la corrida dura 14,4 s.
      auto motor = std::make_unique<motorV2>(pruebas::ajustesFalsos(banco::sondasSinteticas(), 2ms));
      if (!motor->iniciar(120, 30, true, true, false, "")) break;
      while (motor->ocupado()) std::this_thread::sleep_for(10ms);
      if (motor->estado().Reporte->Ciclos.size() == 240) return motor;
    }
    return std::unique_ptr<motorV2>();
  }();
  return m.get();
}

void BM_EstadoV2_240Ciclos(benchmark::State& state) {
  motorV2* m = motorLleno();
  if (m == nullptr || m->estado().Reporte->Ciclos.size() != 240) {
    state.SkipWithError("la corrida sintética no dio 240 ciclos (¿máquina muy cargada?)");
    return;
  }
  std::size_t bytes = 0;
  for (auto _ : state) {
    const Respuesta r = apiV2Estado(*m, Peticion{});
    bytes = r.Cuerpo.size();
    benchmark::DoNotOptimize(r.Cuerpo.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_EstadoV2_240Ciclos)->Unit(benchmark::kMillisecond);

void BM_EstadoV2_240Ciclos_Calculo(benchmark::State& state) {
  motorV2* m = motorLleno();
  if (m == nullptr) {
    state.SkipWithError("la corrida sintética no dio 240 ciclos (¿máquina muy cargada?)");
    return;
  }
  for (auto _ : state) {
    const std::string texto = estadoRedJSON(m->estado());
    benchmark::DoNotOptimize(texto.data());
  }
}
BENCHMARK(BM_EstadoV2_240Ciclos_Calculo)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace trovak
