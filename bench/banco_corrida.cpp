// Coste del programa durante una corrida de red real de 2 minutos cada 30 s en el banco de
// red (espacios de red; root): pico de memoria residente del proceso (y lo que ya ocupaba
// al arrancar, y su parte propia y de bibliotecas) y tiempo de CPU por ciclo, con y sin el
// arranque del programa. Una sola iteración: la corrida dura lo que dura.
#include <benchmark/benchmark.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "corrida_programa.h"

using namespace trovak::pruebas;
using namespace std::chrono_literals;

namespace {

void BM_CorridaV2DosMinutos(benchmark::State& state) {
  if (auto motivo = BancoRed::motivoNoDisponible()) {
    state.SkipWithError(motivo->c_str());
    return;
  }
  for (auto _ : state) {
    std::string error;
    auto corrida = CorridaEnBanco::crear("normal", error);
    if (!corrida || !corrida->arrancarPrograma(error)) {
      state.SkipWithError(("banco de red: " + error).c_str());
      return;
    }
    const auto antes = corrida->cifras();  // el programa arrancado, sin corrida
    const auto inicio = corrida->pedir(
        "POST", "/api/v2/iniciar",
        R"({"duracion_min":2,"intervalo_s":30,"ruta":true,"mtu":true,"confirmar_medicion":true,"corrida_anterior":""})");
    if (!inicio || inicio->estado != 200) {
      state.SkipWithError("la corrida no arrancó");
      return;
    }
    nlohmann::json e;
    for (int i = 0; i < 40; ++i) {
      std::this_thread::sleep_for(5s);
      const auto r = corrida->pedir("GET", "/api/v2/estado");
      if (!r) continue;
      e = nlohmann::json::parse(r->cuerpo);
      if (!e.value("corriendo", true)) break;
    }
    const auto cifras = corrida->cifras();
    const std::size_t ciclos = e.contains("reporte") ? e["reporte"]["ciclos"].size() : 0;
    if (!antes || !cifras || ciclos == 0 || e.value("corriendo", true)) {
      state.SkipWithError("la corrida no terminó o no se pudieron leer las cifras del proceso");
      return;
    }
    state.counters["ciclos"] = static_cast<double>(ciclos);
    state.counters["pico_residente_MiB"] = cifras->picoResidenteMiB;
    state.counters["residente_al_arrancar_MiB"] = antes->picoResidenteMiB;
    state.counters["anon_al_arrancar_MiB"] = antes->residenteAnonMiB;
    state.counters["anon_al_final_MiB"] = cifras->residenteAnonMiB;
    state.counters["archivos_al_final_MiB"] = cifras->residenteArchMiB;
    state.counters["cpu_ms_total"] = cifras->cpuMs;
    state.counters["cpu_ms_por_ciclo"] = cifras->cpuMs / static_cast<double>(ciclos);
    // Sin el arranque del programa: lo que cuesta la corrida (reloj, ruta y MTU incluidos).
    state.counters["cpu_ms_corrida_por_ciclo"] = (cifras->cpuMs - antes->cpuMs) / static_cast<double>(ciclos);
    corrida->pedir("POST", "/api/salir");
  }
}
BENCHMARK(BM_CorridaV2DosMinutos)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
