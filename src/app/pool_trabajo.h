// Grupo fijo de hilos que atienden encargos en orden de llegada. Los hilos nacen al crear el
// grupo y se unen al destruirlo: atender una petición no crea ningún hilo.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace trovak {

class PoolTrabajo {
 public:
  // `hilos` hilos (al menos uno); cada uno corre `alEmpezar` (si hay) antes de su primer encargo.
  explicit PoolTrabajo(std::size_t hilos, std::function<void()> alEmpezar = {});
  // Termina los encargos en curso, descarta los que esperan y une los hilos.
  ~PoolTrabajo();
  PoolTrabajo(const PoolTrabajo&) = delete;
  PoolTrabajo& operator=(const PoolTrabajo&) = delete;

  // Pone `f` en la cola; false si el grupo ya se está cerrando o no tiene hilos.
  bool encargar(std::function<void()> f);

  // Hilos que llegaron a crearse.
  std::size_t hilos() const { return hilos_.size(); }

 private:
  void trabajar(const std::function<void()>& alEmpezar);

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> cola_;  // con mu_
  bool parar_ = false;                      // con mu_
  std::vector<std::thread> hilos_;
};

}  // namespace trovak
