/*
 * Cancellation contexts form a tree whose flags, child lists and callbacks are guarded by one
 * process-wide mutex. Cancelling walks down the tree, marks each live node, gathers the registered
 * callbacks and runs them after unlocking, while a shared condition variable wakes the waiters.
 * Deadlines are fixed at creation, already merged with the parent's, and send no signal: they are
 * compared with the clock when someone asks or waits.
 */
#include "comun/contexto.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

namespace trovak {

namespace {
// Un solo cerrojo para todo el árbol de contextos: evita órdenes de bloqueo entre padre
// e hijos, y los contextos de un proceso son pocos.
std::mutex& cerrojo() {
  static std::mutex m;
  return m;
}
// Shared by every context, so a cancellation wakes all waiters and each one rechecks its own flag.
std::condition_variable& senal() {
  static std::condition_variable c;
  return c;
}
}  // namespace

struct Contexto::Estado {
  bool cancelado = false;
  // Weak references: a parent does not keep its children alive, and expired entries are swept when
  // the next child is created.
  std::vector<std::weak_ptr<Contexto>> hijos;
  std::map<int, std::function<void()>> avisos;
  // Starts at 1 because alCancelar returns 0 when it has already run the callback.
  int siguienteAviso = 1;
};

Contexto::Contexto(std::optional<Reloj::time_point> plazo)
    : plazo_(plazo), estado_(std::make_unique<Estado>()) {}

Contexto::~Contexto() = default;

std::shared_ptr<Contexto> Contexto::raiz() { return std::shared_ptr<Contexto>(new Contexto(std::nullopt)); }

// The maximum time point means "no deadline of its own", so only the parent's deadline applies.
std::shared_ptr<Contexto> Contexto::hijo() { return hijoConPlazo(Reloj::time_point::max()); }

std::shared_ptr<Contexto> Contexto::hijoConPlazo(Reloj::time_point plazo) {
  std::optional<Reloj::time_point> efectivo = plazo_;
  if (plazo != Reloj::time_point::max()) efectivo = efectivo ? std::min(*efectivo, plazo) : plazo;
  auto h = std::shared_ptr<Contexto>(new Contexto(efectivo));
  std::lock_guard<std::mutex> l(cerrojo());
  // Copied under the same lock that adds the child to the list: a concurrent cancellation is
  // either seen here or finds the child there.
  h->estado_->cancelado = estado_->cancelado;
  estado_->hijos.erase(std::remove_if(estado_->hijos.begin(), estado_->hijos.end(),
                                      [](const std::weak_ptr<Contexto>& w) { return w.expired(); }),
                       estado_->hijos.end());
  estado_->hijos.push_back(h);
  return h;
}

void Contexto::cancelar() {
  std::vector<std::function<void()>> llamar;
  {
    std::lock_guard<std::mutex> l(cerrojo());
    std::vector<Contexto*> pendientes{this};
    std::vector<std::shared_ptr<Contexto>> vivos;  // mantiene vivos a los hijos mientras se marcan
    while (!pendientes.empty()) {
      Contexto* c = pendientes.back();
      pendientes.pop_back();
      // The descendants of a cancelled node were marked with it or born cancelled, so the subtree
      // can be skipped.
      if (c->estado_->cancelado) continue;
      c->estado_->cancelado = true;
      for (auto& [id, f] : c->estado_->avisos) llamar.push_back(std::move(f));
      c->estado_->avisos.clear();
      for (auto& w : c->estado_->hijos) {
        if (auto h = w.lock()) {
          pendientes.push_back(h.get());
          vivos.push_back(std::move(h));
        }
      }
    }
  }
  senal().notify_all();
  // Runs without the lock, since the mutex is not recursive and a callback may call back into a
  // context.
  for (auto& f : llamar) f();
}

Contexto::Causa Contexto::causa() const {
  {
    std::lock_guard<std::mutex> l(cerrojo());
    // Checked before the deadline, so an explicit cancellation wins when both apply.
    if (estado_->cancelado) return Causa::cancelado;
  }
  if (plazo_ && Reloj::now() >= *plazo_) return Causa::plazoVencido;
  return Causa::ninguna;
}

std::optional<Contexto::Reloj::duration> Contexto::restante() const {
  if (!plazo_) return std::nullopt;
  return std::max(Reloj::duration::zero(), *plazo_ - Reloj::now());
}

bool Contexto::esperar(Reloj::duration d) const { return esperarHasta(Reloj::now() + d); }

bool Contexto::esperarHasta(Reloj::time_point t) const {
  const Reloj::time_point fin = plazo_ ? std::min(t, *plazo_) : t;
  std::unique_lock<std::mutex> l(cerrojo());
  senal().wait_until(l, fin, [&] { return estado_->cancelado; });
  if (estado_->cancelado) return true;
  l.unlock();
  // Tells an expired deadline (true) from merely reaching `t` (false).
  return plazo_ && Reloj::now() >= *plazo_;
}

int Contexto::alCancelar(std::function<void()> f) {
  std::unique_lock<std::mutex> l(cerrojo());
  if (estado_->cancelado) {
    l.unlock();
    f();
    return 0;
  }
  const int id = estado_->siguienteAviso++;
  estado_->avisos.emplace(id, std::move(f));
  return id;
}

// An id of 0 or one already used erases nothing; a callback that cancelar has already taken out
// still runs.
void Contexto::quitarAviso(int id) {
  std::lock_guard<std::mutex> l(cerrojo());
  estado_->avisos.erase(id);
}

}  // namespace trovak
