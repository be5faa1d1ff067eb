// Interior del servidor HTTP, común a la aceptación de conexiones (servidor_http.cpp) y a
// cada conexión (sesion_http.cpp).
#pragma once

#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/system/error_code.hpp>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app/pool_trabajo.h"
#include "app/servidor_http.h"
#include "app/turnos_pesadas.h"

namespace trovak {

class SesionHTTP;

using ErrorAsio = boost::system::error_code;
using SesionesHTTP = std::list<std::shared_ptr<SesionHTTP>>;

struct ServidorHTTP::Impl {
  explicit Impl(Ajustes a) : ajustes(a), turnos(ioc, a.MaxPesadas, finalizado) {}

  Ajustes ajustes;
  // El hilo de E/S ya no corre: las operaciones pendientes se destruyen sin llamarse y un turno
  // devuelto no pasa a nadie. Los turnos, antes que el io_context: una conexión que lo pendiente
  // mantenía viva puede devolver el suyo cuando este se destruye.
  std::atomic<bool> finalizado{false};
  TurnosPesadas turnos;  // solo en el hilo de E/S
  boost::asio::io_context ioc{1};
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> trabajo =
      boost::asio::make_work_guard(ioc);
  boost::asio::ip::tcp::acceptor aceptador{ioc};
  boost::asio::steady_timer reintento{ioc};
  std::chrono::milliseconds esperaReintento{0};
  int puerto = 0;
  Servicio servicio;
  std::function<void(const std::string&)> alFallar;
  std::thread hiloES;
  // Hilos de los manejadores: uno para las peticiones pesadas (con menos prioridad) y otro
  // para el resto. Nacen con servir y se unen en el destructor.
  std::unique_ptr<PoolTrabajo> ligeras;
  std::unique_ptr<PoolTrabajo> pesadas;

  // Solo en el hilo de E/S: las conexiones abiertas (la más antigua primero).
  SesionesHTTP sesiones;
  bool cerrando = false;  // apagado en curso: no se acepta ni se mantiene nada

  // Contadores para el apagado.
  std::mutex mu;
  std::condition_variable cv;
  std::size_t abiertas = 0;  // copia de sesiones.size() para quien espera el apagado
  bool apagado = false;

  void aceptar();
  void alAceptar(boost::asio::ip::tcp::socket socket, const ErrorAsio& ec);
  void reintentarAceptar(const ErrorAsio& ec);
  std::size_t enUso() const;
  bool liberarUna();
  void quitar(SesionesHTTP::iterator pos);
};

}  // namespace trovak
