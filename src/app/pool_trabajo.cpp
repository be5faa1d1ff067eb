#include "app/pool_trabajo.h"

#include <system_error>

namespace trovak {

PoolTrabajo::PoolTrabajo(std::size_t hilos, std::function<void()> alEmpezar) {
  hilos_.reserve(hilos);
  for (std::size_t i = 0; i < hilos; ++i) {
    try {
      hilos_.emplace_back([this, alEmpezar] { trabajar(alEmpezar); });
    } catch (const std::system_error&) {
      break;  // sin hilos libres en el sistema: se trabaja con los que haya
    }
  }
}

PoolTrabajo::~PoolTrabajo() {
  std::deque<std::function<void()>> descartados;
  {
    std::lock_guard<std::mutex> l(mu_);
    parar_ = true;
    descartados.swap(cola_);
  }
  cv_.notify_all();
  for (auto& h : hilos_) h.join();
}

bool PoolTrabajo::encargar(std::function<void()> f) {
  {
    std::lock_guard<std::mutex> l(mu_);
    if (parar_ || hilos_.empty()) return false;
    cola_.push_back(std::move(f));
  }
  cv_.notify_one();
  return true;
}

void PoolTrabajo::trabajar(const std::function<void()>& alEmpezar) {
  if (alEmpezar) alEmpezar();
  for (;;) {
    std::function<void()> f;
    {
      std::unique_lock<std::mutex> l(mu_);
      cv_.wait(l, [this] { return parar_ || !cola_.empty(); });
      if (parar_) return;
      f = std::move(cola_.front());
      cola_.pop_front();
    }
    f();
  }
}

}  // namespace trovak
