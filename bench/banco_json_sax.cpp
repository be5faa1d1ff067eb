// El analizador JSON estricto solo, sin decodificar: recorrerJSON sobre un informe de vistas
// de unos 8 MiB (miles de objetos pequeños) y sobre un cuerpo de correlación de red (un
// informe y una cadena de 8 MiB con el CSV).
#include <benchmark/benchmark.h>

#include <string>

#include "comun/json_escritor.h"
#include "comun/json_sax.h"
#include "datos_correlacion.h"
#include "red/reporte_json.h"

namespace trovak {
namespace {

// Cuenta los eventos, para que el recorrido no se pueda quitar.
class Contador final : public ManejadorJSON {
 public:
  bool nulo() override { return ++n; }
  bool logico(bool) override { return ++n; }
  bool numero(const NumeroJSON&) override { return ++n; }
  bool cadena(std::string&) override { return ++n; }
  bool abrirObjeto() override { return ++n; }
  bool clave(std::string&) override { return ++n; }
  bool cerrarObjeto() override { return ++n; }
  bool abrirLista() override { return ++n; }
  bool cerrarLista() override { return ++n; }
  std::size_t n = 0;
};

// Un informe de vistas con muchas peticiones: objetos pequeños, claves cortas, números.
std::string muchasPeticiones(std::size_t bytes) {
  std::string s = "{\"peticiones\":[";
  const std::string una =
      "{\"paso\":\"ajax_otra\",\"vista\":\"dashboard\",\"metodo\":\"POST\",\"tipo\":\"xmlhttprequest\","
      "\"inicio_utc\":\"2024-03-05T10:00:01.123456789Z\",\"fin_utc\":\"2024-03-05T10:00:01.523456789Z\","
      "\"primera_respuesta_ms\":123.25,\"duracion_ms\":400.5,\"http_status\":200,\"redireccion\":false,"
      "\"fallo\":null}";
  while (s.size() + una.size() + 4 < bytes) {
    if (s.back() != '[') s += ',';
    s += una;
  }
  return s + "]}";
}

void medir(benchmark::State& state, const std::string& texto) {
  for (auto _ : state) {
    Contador c;
    const RecorridoJSON r = recorrerJSON(texto, c);
    if (r != RecorridoJSON::completo) state.SkipWithError("el texto no se leyó entero");
    benchmark::DoNotOptimize(c.n);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * texto.size()));
}

void BM_RecorrerObjetosPequenos(benchmark::State& state) {
  static const std::string texto = muchasPeticiones(8u << 20);
  medir(state, texto);
}
BENCHMARK(BM_RecorrerObjetosPequenos)->Unit(benchmark::kMillisecond);

void BM_RecorrerCorrelacionRed(benchmark::State& state) {
  static const std::string texto =
      "{\"reporte\":" + reporteRedJSON(banco::informe(250, 5)) + ",\"csv\":" + cadenaJSON(banco::csv()) + "}";
  medir(state, texto);
}
BENCHMARK(BM_RecorrerCorrelacionRed)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace trovak
