// Espera acotada de una consulta al resolutor en Windows. La consulta corre en el grupo de hilos
// del sistema (TrySubmitThreadpoolCallback) y avisa con un evento de Win32; quien espera aguarda
// ese evento y el de la cancelación con WaitForMultipleObjects hasta el plazo del contexto. No usa
// std::thread ni std::condition_variable, que en MinGW van sobre winpthreads: con un hilo suelto
// por consulta y una espera de condition_variable, en una máquina cargada una consulta ya resuelta
// se esperó alguna vez hasta el final de su plazo, y el programa llegó a abortar por un
// std::system_error ("No such process") de la gestión de hilos.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>

#include "plataforma/resolucion_en_hilo.h"
#include "plataforma/windows/manejador_windows.h"

namespace trovak::plataforma {

namespace {

constexpr int kMaxPendientes = 8;
std::atomic<int> pendientes{0};

// Lo que comparten la tarea del grupo de hilos y quien espera; vive mientras alguno lo use.
struct Consulta {
  ConsultaResolutor consultar;
  Manejador lista;                                      // evento: la consulta terminó
  std::optional<std::vector<DireccionIP>> direcciones;  // escrito antes de señalar `lista`
};

void CALLBACK consultarEnGrupo(PTP_CALLBACK_INSTANCE, void* dato) {
  const std::unique_ptr<std::shared_ptr<Consulta>> propia(static_cast<std::shared_ptr<Consulta>*>(dato));
  Consulta& c = **propia;
  try {
    c.direcciones = c.consultar();
  } catch (...) {
    c.direcciones.reset();
  }
  ::SetEvent(c.lista.get());
  pendientes.fetch_sub(1);
}

}  // namespace

std::optional<std::vector<DireccionIP>> resolverEnHilo(const ContextoPtr& ctx, ConsultaResolutor consultar) {
  if (ctx->terminado()) return std::nullopt;
  auto consulta = std::make_shared<Consulta>();
  consulta->consultar = std::move(consultar);
  consulta->lista = Manejador(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  // El aviso de cancelación guarda su propia referencia al evento: puede llegar tarde.
  const auto despertador = std::make_shared<Manejador>(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!consulta->lista || !*despertador) return std::nullopt;
  if (pendientes.fetch_add(1) >= kMaxPendientes) {
    pendientes.fetch_sub(1);
    return std::nullopt;
  }
  auto* paraLaTarea = new std::shared_ptr<Consulta>(consulta);
  if (!::TrySubmitThreadpoolCallback(&consultarEnGrupo, paraLaTarea, nullptr)) {
    delete paraLaTarea;
    pendientes.fetch_sub(1);
    return std::nullopt;
  }

  const int aviso = ctx->alCancelar([d = despertador] { ::SetEvent(d->get()); });
  const HANDLE eventos[2] = {consulta->lista.get(), despertador->get()};
  bool terminada = false;
  while (!ctx->terminado()) {
    DWORD espera = INFINITE;
    if (const auto resta = ctx->restante()) {
      const auto ms = std::chrono::ceil<std::chrono::milliseconds>(*resta).count();
      espera = static_cast<DWORD>(std::clamp<long long>(ms, 0, 60'000));
    }
    const DWORD r = ::WaitForMultipleObjects(2, eventos, FALSE, espera);
    if (r == WAIT_OBJECT_0) {
      terminada = true;
      break;
    }
    if (r == WAIT_FAILED) break;
    // Cancelación o plazo: el bucle lo confirma con terminado().
  }
  ctx->quitarAviso(aviso);
  if (!terminada || ctx->terminado()) return std::nullopt;
  return consulta->direcciones;
}

}  // namespace trovak::plataforma
