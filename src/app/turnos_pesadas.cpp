#include "app/turnos_pesadas.h"

#include <boost/asio/post.hpp>
#include <utility>

namespace trovak {

TurnoPesada::TurnoPesada(TurnoPesada&& otro) noexcept : dueno_(std::exchange(otro.dueno_, nullptr)) {}

TurnoPesada& TurnoPesada::operator=(TurnoPesada&& otro) noexcept {
  if (this != &otro) {
    if (dueno_) dueno_->devolver();
    dueno_ = std::exchange(otro.dueno_, nullptr);
  }
  return *this;
}

TurnoPesada::~TurnoPesada() {
  if (dueno_) dueno_->devolver();
}

TurnosPesadas::TurnosPesadas(boost::asio::io_context& ioc, std::size_t maximo,
                             const std::atomic<bool>& finalizado)
    : ioc_(ioc), maximo_(maximo), finalizado_(finalizado) {}

void TurnosPesadas::pedir(const std::shared_ptr<AspiranteTurno>& quien) {
  if (enCurso_ < maximo_) {
    ++enCurso_;
    quien->conTurno(TurnoPesada(this));
    return;
  }
  enEspera_.push_back(quien);
}

void TurnosPesadas::devolver() noexcept {
  --enCurso_;
  if (finalizado_) return;
  while (!enEspera_.empty()) {
    const std::shared_ptr<AspiranteTurno> s = enEspera_.front().lock();
    enEspera_.pop_front();
    if (!s || !s->esperaTurno()) continue;  // cerrada o vencida mientras esperaba
    ++enCurso_;
    try {
      // Fuera de esta llamada: quien devuelve el turno puede estar a medio terminar.
      boost::asio::post(ioc_, [s, turno = TurnoPesada(this)]() mutable { s->conTurno(std::move(turno)); });
    } catch (...) {
      // Sin memoria para avisarla: el turno ya volvió al destruirse con el aviso (y pasó al
      // siguiente); a esta la despide el plazo de su espera.
    }
    return;
  }
}

}  // namespace trovak
