// Turnos de las peticiones pesadas del servidor: como mucho `maximo` a la vez; las demás
// esperan en orden de llegada. Un turno es un objeto: mientras vive ocupa su sitio y al
// destruirse lo devuelve y, si alguien espera, se lo da al primero que siga esperando. Todo
// ocurre en el hilo de E/S del servidor.
#pragma once

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <cstddef>
#include <deque>
#include <memory>

namespace trovak {

class TurnosPesadas;

// Uno de los turnos; vacío tras moverlo.
class TurnoPesada {
 public:
  TurnoPesada(TurnoPesada&& otro) noexcept;
  TurnoPesada& operator=(TurnoPesada&& otro) noexcept;
  TurnoPesada(const TurnoPesada&) = delete;
  TurnoPesada& operator=(const TurnoPesada&) = delete;
  ~TurnoPesada();

 private:
  friend class TurnosPesadas;
  explicit TurnoPesada(TurnosPesadas* dueno) : dueno_(dueno) {}
  TurnosPesadas* dueno_;
};

// Quien pide un turno.
class AspiranteTurno {
 public:
  // Aún lo espera (no se cerró ni venció su espera).
  virtual bool esperaTurno() const = 0;
  // El turno llegó; si ya no lo espera, basta con soltarlo.
  virtual void conTurno(TurnoPesada turno) = 0;

 protected:
  ~AspiranteTurno() = default;
};

class TurnosPesadas {
 public:
  // `finalizado`: el hilo de E/S ya no corre; un turno devuelto entonces no se entrega a nadie.
  TurnosPesadas(boost::asio::io_context& ioc, std::size_t maximo, const std::atomic<bool>& finalizado);
  TurnosPesadas(const TurnosPesadas&) = delete;
  TurnosPesadas& operator=(const TurnosPesadas&) = delete;

  // Con un turno libre, `quien` lo recibe ya, dentro de esta llamada; si no, espera el suyo.
  void pedir(const std::shared_ptr<AspiranteTurno>& quien);

  // Turnos que viven ahora.
  std::size_t enCurso() const { return enCurso_; }

 private:
  friend class TurnoPesada;
  void devolver() noexcept;

  boost::asio::io_context& ioc_;
  std::size_t maximo_;
  const std::atomic<bool>& finalizado_;
  std::size_t enCurso_ = 0;
  std::deque<std::weak_ptr<AspiranteTurno>> enEspera_;
};

}  // namespace trovak
