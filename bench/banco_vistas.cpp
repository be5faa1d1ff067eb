// Manejadores de la familia de vistas con los cuerpos más grandes que admiten: análisis de un
// informe de 3900 peticiones y 100 navegaciones, y correlación de ese informe con un CSV de
// 15000 líneas en un cuerpo de casi 20 MiB. Mide el tiempo del manejador y el pico de memoria
// del montículo durante la llamada (contador "pico_MiB": lo más que el manejador llegó a tener
// reservado a la vez por encima de lo que había antes de llamarlo; el cuerpo de la petición ya
// estaba reservado y no cuenta).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "../tests/apoyo/rutas_analisis.h"
#include "comun/json_escritor.h"
#include "correlacion/correlacion_fpm.h"
#include "correlacion/correlacion_vistas.h"
#include "datos_vistas.h"
#include "ingreso/analisis_vistas.h"

// Cuenta de la memoria reservada con new/delete (todo lo que reservan los manejadores).
std::atomic<std::int64_t> reservado{0};
std::atomic<std::int64_t> pico{0};

namespace trovak {
namespace {

const Tiempo kInicio = banco::kInicioVistas;

// CSV de 15000 líneas: 44 combinaciones de paso y método por minuto desde las 08:00. Con
// `cerosPorCelda`, cada duración lleva ceros decimales hasta que el CSV roza su máximo de 8 MiB.
std::string csvApache(std::size_t cerosPorCelda) {
  const std::string ceros(cerosPorCelda, '0');
  std::string csv = "utc_minuto,paso,metodo,conteo,medidos,mayor_60s,mediana_ms,p95_ms,max_ms\n";
  int lineas = 0;
  for (int minuto = 0; lineas < 15000; ++minuto) {
    for (const auto& paso : pasosV21) {
      for (const auto& metodo : metodoVistasV21) {
        if (lineas == 15000) break;
        const FechaCivil f = civilUTC(kInicio.mas((minuto - 120) * 60'000'000'000LL));
        char linea[160];
        std::snprintf(linea, sizeof linea, "%04d-%02d-%02dT%02d:%02d:00Z,%.*s,%.*s,%d,%d,0,", f.Anio, f.Mes,
                      f.Dia, f.Hora, f.Minuto, static_cast<int>(paso.size()), paso.data(),
                      static_cast<int>(metodo.size()), metodo.data(), 40 + lineas % 7, 30 + lineas % 7);
        csv += linea;
        csv += std::to_string(100 + lineas % 300) + ".25" + ceros + ",";
        csv += std::to_string(500 + lineas % 300) + ".5" + ceros + ",";
        csv += std::to_string(900 + lineas % 300) + ".75" + ceros + "\n";
        ++lineas;
      }
    }
  }
  return csv;
}

Peticion peticionJSON(std::string cuerpo) {
  Peticion p;
  p.Metodo = "POST";
  p.Cabeceras.emplace_back("Content-Type", "application/json");
  p.Cuerpo = std::move(cuerpo);
  return p;
}

// Cuerpo {"reporte":…,"csv":…}. Con `llenar`, el CSV va escrito con escapes \u00XX hasta que
// el cuerpo roza el límite de 20 MiB: el mismo contenido, en el cuerpo más largo posible.
std::string cuerpoCorrelacion(const ReporteVistasV21& r, const std::string& csv, bool llenar) {
  EscritorJSON e;
  escribirJSON(e, r);
  std::string cuerpo = "{\"reporte\":" + e.tomar() + ",\"csv\":\"";
  const std::size_t limite = 20'971'520 - 16;
  for (std::size_t i = 0; i < csv.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(csv[i]);
    const std::size_t quedan = csv.size() - i;
    if (llenar && cuerpo.size() + 6 + (quedan - 1) * 2 <= limite) {
      char u[8];
      std::snprintf(u, sizeof u, "\\u%04x", c);
      cuerpo += u;
    } else if (c == '\n') {
      cuerpo += "\\n";
    } else {
      cuerpo += static_cast<char>(c);
    }
  }
  cuerpo += "\"}";
  return cuerpo;
}

// Pico de memoria reservada de una llamada, en MiB sobre lo reservado antes de llamar.
template <class F>
double picoMiB(F&& llamada) {
  const std::int64_t antes = reservado.load();
  pico.store(antes);
  llamada();
  return static_cast<double>(pico.load() - antes) / 1048576.0;
}

// La petición a `camino`, atendida por la fila de su ruta (lectura del cuerpo incluida).
void medir(benchmark::State& state, std::string_view camino, const Peticion& peticion) {
  const auto manejador = [camino](const Peticion& p) { return prueba::atenderAnalisis(camino, p); };
  for (auto _ : state) {
    Respuesta r = manejador(peticion);
    if (r.Estado != 200) state.SkipWithError(r.Cuerpo.c_str());
    benchmark::DoNotOptimize(r);
  }
  state.counters["cuerpo_MiB"] = static_cast<double>(peticion.Cuerpo.size()) / 1048576.0;
  state.counters["pico_MiB"] = picoMiB([&] { benchmark::DoNotOptimize(manejador(peticion)); });
}

void BM_Analizar(benchmark::State& state) {
  EscritorJSON e;
  escribirJSON(e, banco::informeVistas());
  const Peticion p = peticionJSON("{\"reporte\":" + e.tomar() + "}");
  medir(state, "/api/v21/analizar", p);
}
BENCHMARK(BM_Analizar)->Unit(benchmark::kMillisecond);

// Arg 0: CSV natural (~0.9 MiB) en su cuerpo justo; arg 1: CSV de casi 8 MiB (su máximo), tal
// como lo envía la página; arg 2: ese CSV escrito con escapes hasta casi 20 MiB de cuerpo.
void BM_Correlacion(benchmark::State& state) {
  std::string csv = csvApache(0);
  if (state.range(0) >= 1) csv = csvApache((8'388'608 - csv.size()) / (3 * 15'000));
  const Peticion p = peticionJSON(cuerpoCorrelacion(banco::informeVistas(), csv, state.range(0) == 2));
  state.counters["csv_MiB"] = static_cast<double>(csv.size()) / 1048576.0;
  medir(state, "/api/v21/correlacion", p);
}
BENCHMARK(BM_Correlacion)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace trovak

// La cuenta va en funciones aparte: así GCC no confunde el free de la liberación con el
// operator new de quien reservó (aviso mismatched-new-delete).
namespace {
void* reservar(std::size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  const std::int64_t ahora = reservado += static_cast<std::int64_t>(malloc_usable_size(p));
  std::int64_t previo = pico.load();
  while (ahora > previo && !pico.compare_exchange_weak(previo, ahora)) {
  }
  return p;
}
void liberar(void* p) {
  if (!p) return;
  reservado -= static_cast<std::int64_t>(malloc_usable_size(p));
  std::free(p);
}
}  // namespace

void* operator new(std::size_t n) { return reservar(n); }
void operator delete(void* p) noexcept { liberar(p); }
void operator delete(void* p, std::size_t) noexcept { liberar(p); }
