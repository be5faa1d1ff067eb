// Lo que comparten los clientes HTTPS de los dos transportes.
#include "red/cliente_http.h"

#include "red/reporte.h"

namespace trovak {

// Admits requests by counting used slots under the caller's lock, and derives client settings
// whose idle total follows the destination list.
bool esperarTurnoHTTP(std::unique_lock<std::mutex>& l, std::condition_variable& cambio, const Contexto& ctx,
                      int& enUso, int tope) {
  while (enUso >= tope && !ctx.terminado()) {
    auto hasta = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    // With 300 ms left, the wait ends at 300 ms instead of 1 s.
    if (auto p = ctx.plazo(); p && *p < hasta) hasta = *p;
    cambio.wait_until(l, hasta);
  }
  // A slot freed just as the context ends is refused, leaving enUso untouched.
  if (enUso >= tope || ctx.terminado()) return false;
  ++enUso;
  return true;
}

AjustesClienteHTTP ajustesClienteV2(bool mantenerConexion, int conexionesPorHost) {
  AjustesClienteHTTP a;
  a.MantenerConexion = mantenerConexion;
  a.ConexionesPorHost = conexionesPorHost;
  a.OciosasTotales = static_cast<int>(destinosV2().size());
  return a;
}

}  // namespace trovak
