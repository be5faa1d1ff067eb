#include "red/planificador.h"

#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>

namespace trovak {

bool esperar(const ContextoPtr& ctx, std::chrono::nanoseconds d) {
  return ctx->esperar(std::chrono::duration_cast<Contexto::Reloj::duration>(d));
}

CicloV2 tomarCicloV2(const ContextoPtr& ciclo, ClienteHTTP* nueva, ClienteHTTP* reutilizada,
                     std::int64_t numero, const SondasMotor& sondas) {
  CicloV2 c;
  c.Numero = numero;
  c.InicioUTC = ahoraUTC();
  std::mutex muMuestras;  // guarda c.Muestras mientras las tareas añaden
  auto anotar = [&](MuestraV2 m) {
    std::lock_guard<std::mutex> l(muMuestras);
    c.Muestras.push_back(std::move(m));
  };
  {
    std::vector<std::jthread> tareas;
    tareas.reserve(destinosV2().size());
    for (const DestinoV2& d : destinosV2()) {
      tareas.emplace_back([&, d] {
        anotar(sondas.Http(ciclo, nueva, d.ID, d.URL, numero, "nueva"));
        // La muestra por conexión mantenida va tras la nueva, y solo si el ciclo sigue vivo.
        if (d.ID == "erp" && !ciclo->terminado()) {
          anotar(sondas.Http(ciclo, reutilizada, d.ID, d.URL, numero, "reutilizada"));
        }
      });
    }
    // La quinta tarea, la red local, corre en este mismo hilo mientras las otras miden.
    c.Red = sondas.Red(ciclo);
  }  // los jthread se unen aquí
  std::sort(c.Muestras.begin(), c.Muestras.end(), [](const MuestraV2& a, const MuestraV2& b) {
    if (a.Destino != b.Destino) return a.Destino < b.Destino;
    return a.Modo < b.Modo;
  });
  c.FinUTC = ahoraUTC();
  return c;
}

}  // namespace trovak
