// GET /api/v2/estado con 240 ciclos en el motor (2 horas a 30 s): copia bajo el cerrojo,
// diagnóstico y escritura JSON fuera de él. El motor se llena con una corrida de sondas
// sustitutas en tiempo acortado (un segundo de corrida = 2 ms), sin tocar la red.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "../tests/red/sondas_falsas.h"
#include "app/api_red.h"

namespace trovak {
namespace {

using namespace std::chrono_literals;

// Valores deterministas y variados para las fases.
double variar(std::int64_t ciclo, int semilla, double base, double ancho) {
  const std::uint64_t x = static_cast<std::uint64_t>(ciclo * 7919 + semilla * 104729) * 2654435761ULL;
  return std::round((base + ancho * static_cast<double>(x % 1000) / 1000.0) * 100) / 100;
}

// Las sondas falsas de las pruebas, con fases variadas y una red Wi-Fi con ecos.
pruebas::SondasFalsas& sondasSinteticas() {
  static pruebas::SondasFalsas f;
  f.ajustarMuestra = [](MuestraV2& m) {
    m.Reusada = m.Modo == "reutilizada" && m.Ciclo > 1;
    const int semilla = static_cast<int>(m.Destino.size() + m.Modo.size());
    if (!m.Reusada) {
      m.DNSMs = variar(m.Ciclo, semilla, 8, 30);
      m.TCPMs = variar(m.Ciclo, semilla + 1, 15, 40);
      m.TLSMs = variar(m.Ciclo, semilla + 2, 30, 60);
      m.IntentosTCP = 1;
    }
    m.EsperaMs = variar(m.Ciclo, semilla + 3, 20, 200);
    m.TTFBMs = *m.EsperaMs + m.DNSMs.value_or(0) + m.TCPMs.value_or(0) + m.TLSMs.value_or(0);
    m.DescargaMs = variar(m.Ciclo, semilla + 4, 0.2, 5);
    m.TotalMs = *m.TTFBMs + *m.DescargaMs;
    m.HTTPStatus = m.Destino == "google" ? 204 : 200;
    m.BytesLeidos = m.Destino == "erp" ? 18342 : 318;
  };
  f.ajustarRed = [](RedV2& r) {
    r.Tipo = "wifi";
    r.SenalPct = 78;
    r.VelocidadMbps = 866;
    r.Gateway = {"medido", 4, 4, 0, 0, {}};
    for (int i = 0; i < 4; ++i) r.Gateway.Muestras.push_back({ahoraUTC(), "ok", static_cast<double>(2 + i)});
    r.EcoERP = r.Gateway;
  };
  return f;
}

// Motor con una corrida de 120 minutos cada 30 s ya terminada: 240 ciclos. Un ciclo que
// se pasa de su ranura (máquina cargada) gasta la siguiente: se repite hasta tener los 240.
motorV2* motorLleno() {
  static std::unique_ptr<motorV2> m = [] {
    for (int intento = 0; intento < 3; ++intento) {
      // Ranuras de 60 ms: la corrida dura 14,4 s.
      auto motor = std::make_unique<motorV2>(pruebas::ajustesFalsos(sondasSinteticas(), 2ms));
      if (motor->iniciar(120, 30, true, true, false, "")) break;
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

}  // namespace
}  // namespace trovak
