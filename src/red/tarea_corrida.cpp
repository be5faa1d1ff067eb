// La tarea de una corrida de red: la comprobación del reloj al inicio y al final, los ciclos en
// la rejilla de tiempo y, a la vez, los recorridos de ruta y la búsqueda de MTU.
#include "red/motor.h"

#include <exception>
#include <optional>
#include <string>
#include <thread>

#include "comun/registro.h"
#include "red/planificador.h"

namespace trovak {

namespace {

inline constexpr std::int64_t kPlazoRelojS = 5;           // comprobación del reloj, al inicio y al final
inline constexpr std::int64_t kPeriodoRecorridosS = 300;  // entre recorridos de ruta

}  // namespace

void motorV2::ejecutar(ContextoPtr corrida, ParametrosV2 p, Informe reporte) {
  // Contexto con el plazo de la corrida; también termina si se cancela la corrida.
  const ContextoPtr plazo = corrida->hijoConTiempo(
      std::chrono::duration_cast<Contexto::Reloj::duration>(segundos(p.DuracionMin * 60)));
  std::optional<RelojV2> relojFin;
  bool interrumpida = false;  // la tarea no pudo seguir y la corrida no llegó a su duración
  try {
    {
      const ContextoPtr c =
          plazo->hijoConTiempo(std::chrono::duration_cast<Contexto::Reloj::duration>(segundos(kPlazoRelojS)));
      RelojV2 r = ajustes_.Sondas.Reloj(c);
      c->cancelar();
      cambiar([&] { reporte->RelojInicio = std::move(r); });
    }
    std::jthread rutaMTU;
    // Se destruye antes que `rutaMTU`: por cualquier salida, la tarea de ruta/MTU se corta
    // antes de esperarla.
    struct Cortar {
      const ContextoPtr& ctx;
      ~Cortar() { ctx->cancelar(); }
    } cortar{plazo};
    if (p.Ruta || p.MTU)
      rutaMTU = std::jthread([this, plazo, p, reporte] { ejecutarRutaMTU(plazo, p, reporte); });

    ClientesHTTP clientes = ajustes_.Sondas.Clientes();
    ejecutarCiclos(plazo, p, reporte, clientes);

    // Fin de los ciclos: se corta la tarea de ruta/MTU y se espera a que termine.
    plazo->cancelar();
    if (rutaMTU.joinable()) rutaMTU.join();
    if (corrida->causa() != Contexto::Causa::cancelado) {
      const ContextoPtr c = corrida->hijoConTiempo(
          std::chrono::duration_cast<Contexto::Reloj::duration>(segundos(kPlazoRelojS)));
      relojFin = ajustes_.Sondas.Reloj(c);
      c->cancelar();
    }

    if (clientes.Reutilizada) clientes.Reutilizada->cerrarOciosas();
    if (clientes.Nueva) clientes.Nueva->cerrarOciosas();
  } catch (const std::exception& e) {
    // Una tarea que no pudo seguir (sin hilos, sin memoria) cierra la corrida igual.
    registrar(std::string("la corrida de red terminó por un error interno: ") + e.what());
    interrumpida = true;
  }

  cambiar([&]() REQUIERE(mu_) {
    const bool detenida = interrumpida || corrida->causa() == Contexto::Causa::cancelado;
    // Una parada que llega durante la comprobación final deja la corrida detenida y sin
    // reloj final: solo las corridas completadas lo llevan.
    if (!detenida && relojFin) reporte->RelojFin = std::move(relojFin);
    reporte->FinUTC = ahoraUTC();
    reporte->Estado = detenida ? "detenido" : "completado";
    corriendo_ = false;
    if (cancel_) {
      cancel_->cancelar();
      cancel_.reset();
    }
  });
}

void motorV2::ejecutarCiclos(const ContextoPtr& plazo, const ParametrosV2& p, const Informe& reporte,
                             const ClientesHTTP& clientes) {
  using Reloj = Contexto::Reloj;
  const auto intervalo = std::chrono::duration_cast<Reloj::duration>(segundos(p.IntervaloS));
  const auto presupuesto = std::chrono::duration_cast<Reloj::duration>(segundos(p.IntervaloS - 1));
  Reloj::time_point siguiente = Reloj::now();
  std::int64_t n = 0;
  while (!plazo->terminado()) {
    const Reloj::time_point ahora = Reloj::now();
    if (siguiente > ahora) {
      esperar(plazo, siguiente - ahora);
      if (plazo->terminado()) break;
    }
    const ContextoPtr ciclo = plazo->hijoConTiempo(presupuesto);
    ++n;
    CicloV2 c = tomarCicloV2(ciclo, clientes.Nueva.get(), clientes.Reutilizada.get(), n, ajustes_.Sondas);
    ciclo->cancelar();
    // Un ciclo cortado por una parada también se guarda.
    cambiar([&] { reporte->Ciclos.push_back(std::move(c)); });
    // Las ranuras de la rejilla que pasaron mientras el ciclo se alargaba se saltan y
    // gastan su número.
    siguiente += intervalo;
    while (siguiente < Reloj::now()) {
      siguiente += intervalo;
      ++n;
    }
  }
}

void motorV2::ejecutarRutaMTU(ContextoPtr ctx, ParametrosV2 p, Informe reporte) {
  auto recorrer = [&] {
    RutaV2 r = ajustes_.Sondas.Ruta(ctx);
    cambiar([&] { reporte->Rutas.push_back(std::move(r)); });
  };
  if (p.Ruta && !ctx->terminado()) recorrer();
  if (p.MTU && !ctx->terminado()) {
    MTUV2 m = ajustes_.Sondas.Mtu(ctx);
    cambiar([&] { reporte->MTU = std::move(m); });
  }
  if (!p.Ruta) return;
  // Un recorrido más en cada tic de 300 s, contados desde el final de lo anterior; los tics
  // perdidos mientras un recorrido dura no se acumulan.
  using Reloj = Contexto::Reloj;
  const auto periodo = std::chrono::duration_cast<Reloj::duration>(segundos(kPeriodoRecorridosS));
  Reloj::time_point tic = Reloj::now() + periodo;
  while (!ctx->esperarHasta(tic)) {
    if (ctx->terminado()) return;
    recorrer();
    tic += periodo;
    while (tic <= Reloj::now()) tic += periodo;
  }
}

}  // namespace trovak
