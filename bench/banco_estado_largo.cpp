// Memoria de una corrida larga: la aplicación con una corrida de 120 minutos cada 30 s
// (240 ciclos) de sondas sustitutas en tiempo acortado (un segundo de corrida = 2 ms), sin
// tocar la red, consultada como la página (cada 5 s de corrida) por hilos nuevos, como los
// del servidor, varios a la vez (el argumento: 3 u 8). Cifras: memoria residente al
// arrancar, con 240 ciclos, tras 600 rondas más de consultas sin cambios, y su pico; y lo
// que tarda una consulta con 240 ciclos (media y máximo de 1000 seguidas). Una iteración;
// cada argumento en su propio proceso (--benchmark_filter=/3/) para que no herede el montón.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/limites_cuerpo.h"
#include "datos_corrida.h"

namespace trovak {
namespace {

using namespace std::chrono_literals;

// Un campo en kB de /proc/self/status, en MiB.
double campoMiB(const std::string& campo) {
  std::ifstream f("/proc/self/status");
  std::string linea;
  while (std::getline(f, linea)) {
    if (linea.rfind(campo, 0) == 0) return std::stod(linea.substr(campo.size())) / 1024.0;
  }
  return -1;
}

// Una ronda de consultas del estado, cada una en un hilo propio; devuelve el último cuerpo.
std::string consultar(App& app, int aLaVez) {
  std::vector<std::string> cuerpos(static_cast<std::size_t>(aLaVez));
  {
    std::vector<std::jthread> hilos;
    for (std::string& c : cuerpos) hilos.emplace_back([&] { c = app.apiV2Estado(Peticion{}).Cuerpo; });
  }
  return cuerpos.back();
}

void BM_CorridaLarga240Ciclos(benchmark::State& state) {
  const int aLaVez = static_cast<int>(state.range(0));
  for (auto _ : state) {
    AjustesApp a;
    a.Red = pruebas::ajustesFalsos(banco::sondasSinteticas(), 2ms);
    App app(a);
    const double arranque = campoMiB("VmRSS:");
    const double anonArranque = campoMiB("RssAnon:");

    Peticion inicio;
    inicio.Metodo = "POST";
    inicio.Cabeceras.emplace_back("Content-Type", "application/json");
    inicio.Cuerpo =
        R"({"duracion_min":120,"intervalo_s":30,"ruta":true,"mtu":true,"confirmar_medicion":true,"corrida_anterior":""})";
    const auto leer = [&inicio] {
      return leerCuerpo<FamiliaJSON::red, PeticionInicio>(inicio, kLimiteInicio);
    };
    if (app.apiInicioRedExclusivo(leer).Estado != 200) {
      state.SkipWithError("la corrida no arrancó");
      return;
    }
    // La página consulta cada 5 s de corrida: 10 ms aquí.
    std::string cuerpo;
    int consultas = 0;
    do {
      std::this_thread::sleep_for(10ms);
      cuerpo = consultar(app, aLaVez);
      consultas += aLaVez;
    } while (cuerpo.rfind(R"({"corriendo":true)", 0) == 0);
    const std::size_t ciclos = nlohmann::json::parse(cuerpo)["reporte"]["ciclos"].size();
    const double con240 = campoMiB("VmRSS:");
    const double anon240 = campoMiB("RssAnon:");

    // Sin cambios del informe, la memoria no debe crecer con las consultas.
    for (int i = 0; i < 600; ++i) consultar(app, aLaVez);
    const double tras600 = campoMiB("VmRSS:");
    const double anonTras600 = campoMiB("RssAnon:");

    std::chrono::duration<double, std::milli> total{0}, maximo{0};
    for (int i = 0; i < 1000; ++i) {
      const auto t0 = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(app.apiV2Estado(Peticion{}).Cuerpo.data());
      const std::chrono::duration<double, std::milli> d = std::chrono::steady_clock::now() - t0;
      total += d;
      maximo = std::max(maximo, d);
    }
    state.counters["ciclos"] = static_cast<double>(ciclos);
    state.counters["consultas_en_la_corrida"] = consultas;
    state.counters["bytes_estado"] = static_cast<double>(cuerpo.size());
    state.counters["residente_arranque_MiB"] = arranque;
    state.counters["residente_240_MiB"] = con240;
    state.counters["residente_tras_600_rondas_MiB"] = tras600;
    state.counters["anon_arranque_MiB"] = anonArranque;
    state.counters["anon_240_MiB"] = anon240;
    state.counters["anon_tras_600_rondas_MiB"] = anonTras600;
    state.counters["pico_residente_MiB"] = campoMiB("VmHWM:");
    state.counters["consulta_media_ms"] = total.count() / 1000;
    state.counters["consulta_max_ms"] = maximo.count();
    if (ciclos != 240) state.SkipWithError("la corrida sintética no dio 240 ciclos (¿máquina muy cargada?)");
  }
}
BENCHMARK(BM_CorridaLarga240Ciclos)->Arg(3)->Arg(8)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace trovak
