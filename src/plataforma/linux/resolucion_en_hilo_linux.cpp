/*
 * Runs a blocking lookup on a detached thread while the caller waits on a shared Consulta for
 * completion, cancellation or the deadline. Whichever side finishes last frees that state, so a
 * caller can give up while the lookup is still running.
 */
#include "plataforma/resolucion_en_hilo.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace trovak::plataforma {

namespace {

constexpr int kMaxPendientes = 8;
std::atomic<int> pendientes{0};

// Estado que comparten el hilo de la consulta y quien espera; vive mientras alguno lo use.
struct Consulta {
  std::mutex m;
  std::condition_variable listo;
  bool terminada = false;
  bool avisado = false;  // el contexto se canceló
  std::optional<std::vector<DireccionIP>> direcciones;
};

}  // namespace

std::optional<std::vector<DireccionIP>> resolverEnHilo(const ContextoPtr& ctx, ConsultaResolutor consultar) {
  if (ctx->terminado()) return std::nullopt;
  // fetch_add returns the previous count: with 8 lookups pending, the ninth caller reads 8, undoes
  // its increment and leaves.
  if (pendientes.fetch_add(1) >= kMaxPendientes) {
    pendientes.fetch_sub(1);
    return std::nullopt;
  }
  auto consulta = std::make_shared<Consulta>();
  try {
    std::thread([consulta, consultar = std::move(consultar)] {
      auto r = consultar();
      {
        std::lock_guard<std::mutex> l(consulta->m);
        consulta->direcciones = std::move(r);
        consulta->terminada = true;
      }
      consulta->listo.notify_all();
      // The slot is freed only when the lookup returns, so one whose caller stopped waiting still
      // counts towards the limit.
      pendientes.fetch_sub(1);
    }).detach();
  } catch (...) {
    // No thread started, so the slot must be released here.
    pendientes.fetch_sub(1);
    return std::nullopt;
  }

  const int aviso = ctx->alCancelar([consulta] {
    {
      std::lock_guard<std::mutex> l(consulta->m);
      consulta->avisado = true;
    }
    consulta->listo.notify_all();
  });
  std::optional<std::vector<DireccionIP>> resultado;
  {
    std::unique_lock<std::mutex> l(consulta->m);
    const auto hecho = [&] { return consulta->terminada || consulta->avisado; };
    if (const auto plazo = ctx->plazo()) {
      consulta->listo.wait_until(l, *plazo, hecho);
    } else {
      consulta->listo.wait(l, hecho);
    }
    // Cancellation wins even if an answer also arrived.
    if (consulta->terminada && !consulta->avisado) resultado = consulta->direcciones;
  }
  ctx->quitarAviso(aviso);
  if (ctx->terminado()) return std::nullopt;
  return resultado;
}

}  // namespace trovak::plataforma
