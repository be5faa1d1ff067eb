// Toma muestras HTTPS con la sonda del programa, como lo haría una corrida (un par de
// clientes para todo el proceso), y escribe cada MuestraV2 como una línea JSON. Corre dentro
// del espacio del cliente del banco de red (ip netns exec), donde valen sus hosts de prueba.
// Órdenes, en secuencia:
//   --muestra ID URL MODO   medirHTTPV2Interno con el cliente del modo
//   --fija ID MODO          medirHTTPV2 con la URL de destinosV2 para ID
//   --simultaneas N ID URL MODO  N muestras a la vez con el mismo cliente
//   --plazo-ciclo MS        las siguientes muestras tienen un ciclo que vence a los MS (0: sin plazo)
//   --cancelar-tras MS      las siguientes muestras: el ciclo se cancela a los MS (0: nunca)
//   --pausa MS              espera entre muestras
//   --recursos              tras cada muestra, una línea "recursos cpu_us=N rss_kb=N"
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "comun/contexto.h"
#include "comun/json_escritor.h"
#include "recursos_proceso.h"
#include "red/reporte_json.h"
#include "red/sonda_http.h"

using namespace trovak;
using trovak::pruebas::cpuProcesoMicros;
using trovak::pruebas::picoResidenteKB;

int main(int argc, char** argv) {
  const ClientesHTTP clientes = nuevosClientesV2();
  long plazoCiclo = 0;
  long cancelarTras = 0;
  bool recursos = false;
  std::mutex muSalida;
  auto tomar = [&](auto&& medir, const std::string& modo) {
    ContextoPtr raiz = Contexto::raiz();
    ContextoPtr ciclo =
        plazoCiclo > 0 ? raiz->hijoConTiempo(std::chrono::milliseconds(plazoCiclo)) : raiz->hijo();
    std::thread cancelador;
    if (cancelarTras > 0) {
      cancelador = std::thread([ciclo, ms = cancelarTras] {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        ciclo->cancelar();
      });
    }
    ClienteHTTP* cliente = modo == "reutilizada" ? clientes.Reutilizada.get() : clientes.Nueva.get();
    const std::int64_t cpu0 = cpuProcesoMicros();
    const MuestraV2 m = medir(ciclo, cliente);
    const std::int64_t cpu1 = cpuProcesoMicros();
    if (cancelador.joinable()) cancelador.join();
    EscritorJSON w;
    escribirJSON(w, m);
    std::lock_guard<std::mutex> l(muSalida);
    std::cout << w.texto() << std::endl;
    if (recursos)
      std::cout << "recursos cpu_us=" << (cpu1 - cpu0) << " rss_kb=" << picoResidenteKB() << std::endl;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string o = argv[i];
    auto arg = [&](int k) -> std::string {
      if (i + k >= argc) {
        std::cerr << "faltan argumentos para " << o << "\n";
        std::exit(2);
      }
      return argv[i + k];
    };
    if (o == "--muestra") {
      const std::string id = arg(1), url = arg(2), modo = arg(3);
      i += 3;
      tomar(
          [&](const ContextoPtr& c, ClienteHTTP* cl) { return medirHTTPV2Interno(c, cl, id, url, 1, modo); },
          modo);
    } else if (o == "--simultaneas") {
      const int n = std::stoi(arg(1));
      const std::string id = arg(2), url = arg(3), modo = arg(4);
      i += 4;
      std::vector<std::thread> hilos;
      for (int k = 0; k < n; ++k) {
        hilos.emplace_back([&] {
          tomar([&](const ContextoPtr& c,
                    ClienteHTTP* cl) { return medirHTTPV2Interno(c, cl, id, url, 1, modo); },
                modo);
        });
      }
      for (auto& h : hilos) h.join();
    } else if (o == "--fija") {
      const std::string id = arg(1), modo = arg(2);
      i += 2;
      std::string url;
      for (const auto& d : destinosV2())
        if (d.ID == id) url = d.URL;
      tomar([&](const ContextoPtr& c, ClienteHTTP* cl) { return medirHTTPV2(c, cl, id, url, 1, modo); },
            modo);
    } else if (o == "--plazo-ciclo") {
      plazoCiclo = std::stol(arg(1));
      ++i;
    } else if (o == "--cancelar-tras") {
      cancelarTras = std::stol(arg(1));
      ++i;
    } else if (o == "--pausa") {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::stol(arg(1))));
      ++i;
    } else if (o == "--recursos") {
      recursos = true;
    } else {
      std::cerr << "orden desconocida: " << o << "\n";
      return 2;
    }
  }
  return 0;
}
