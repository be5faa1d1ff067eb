// CPU del motor de DevTools por petición de la página, sin navegador: los mensajes que trae
// una petición XHR (su intercepción y su decisión, requestWillBeSent, responseReceived,
// loadingFinished) leídos como texto, repartidos por la sesión y traducidos para la ventana.
// El coste del grabador que sigue a la traducción es el mismo en los dos motores
// (banco_grabador).
#include <benchmark/benchmark.h>

#include <string>

#include "cdp/motor.h"
#include "trovak/configuracion.h"

namespace {

using namespace trovak::browser22;
using namespace trovak::browser22::cdp;

// Contesta al instante lo que la preparación pide, con la página ya abierta; lo demás se tira.
class NavegadorMudo : public Transporte {
 public:
  bool enviar(std::string_view m) override {
    if (!preparando) return true;
    const Json o = Json::parse(m);
    if (o["method"] == "Target.setAutoAttach")
      cola_ =
          R"({"method":"Target.attachedToTarget","params":{"sessionId":"S","targetInfo":{"targetId":"P","type":"page"}}})";
    respuesta_ = Json{{"id", o["id"]}, {"result", Json::object()}}.dump();
    return true;
  }
  Recepcion recibir(std::chrono::milliseconds) override {
    for (std::string* m : {&cola_, &respuesta_}) {
      if (m->empty()) continue;
      Recepcion r{Recepcion::Estado::mensaje, std::move(*m)};
      m->clear();
      return r;
    }
    return {Recepcion::Estado::plazo, {}};
  }
  bool preparando = true;

 private:
  std::string cola_, respuesta_;
};

class OyenteMudo : public Oyente {
 public:
  void navegacionIniciada(std::uint64_t, std::string_view) override {}
  void navegacionCompletada(std::uint64_t, bool, int) override {}
  void peticion(std::string_view d, std::string_view, ClaseRecurso) override {
    benchmark::DoNotOptimize(d.data());
  }
  void respuesta(std::string_view, std::string_view, int e) override { benchmark::DoNotOptimize(e); }
  void fallo(std::string_view, std::string_view) override {}
  void procesoFallido() override {}
};

void BM_PeticionTraducida(benchmark::State& state) {
  NavegadorMudo n;
  Sesion s(n);
  OyenteMudo o;
  Motor m(s, o, {"https://" + std::string(trovak::config::hostERP), "", "", 700});
  if (!m.preparar(std::chrono::seconds(1))) {
    state.SkipWithError("preparación");
    return;
  }
  n.preparando = false;
  const std::string url = "https://" + std::string(trovak::config::hostERP) +
                          "/v4/web/ajax.php?module=Dashboard&controller=Dashboard&function=read";
  // Los mensajes reales llevan cabeceras, iniciador y tiempos: se imita su tamaño.
  const Json cabeceras = {
      {"Accept", "*/*"},
      {"User-Agent", "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 Chrome/156.0.0.0"},
      {"Referer", "https://" + std::string(trovak::config::hostERP) + "/v4/web/index.php"}};
  // Los textos se arman antes: se mide lo que hace el programa con cada mensaje recibido.
  const std::string mensajes[] = {
      Json{{"method", "Fetch.requestPaused"},
           {"params",
            {{"requestId", "i1"},
             {"frameId", "P"},
             {"resourceType", "XHR"},
             {"request", {{"url", url}, {"method", "GET"}, {"headers", cabeceras}}}}}}
          .dump(),
      Json{{"method", "Network.requestWillBeSent"},
           {"sessionId", "S"},
           {"params",
            {{"requestId", "R1"},
             {"loaderId", "L"},
             {"frameId", "P"},
             {"type", "XHR"},
             {"timestamp", 1.5},
             {"request", {{"url", url}, {"method", "GET"}, {"headers", cabeceras}}}}}}
          .dump(),
      Json{{"method", "Network.responseReceived"},
           {"sessionId", "S"},
           {"params",
            {{"requestId", "R1"},
             {"type", "XHR"},
             {"response",
              {{"url", url}, {"status", 200}, {"headers", cabeceras}, {"timing", {{"sendStart", 0.1}}}}}}}}
          .dump(),
      Json{{"method", "Network.loadingFinished"}, {"sessionId", "S"}, {"params", {{"requestId", "R1"}}}}
          .dump(),
  };
  for (auto _ : state) {
    for (const auto& m : mensajes) s.procesar(m);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_PeticionTraducida);

}  // namespace
