#include "app/servidor_http.h"

#include <algorithm>
#include <boost/asio/post.hpp>
#include <future>
#include <utility>

#include "app/servidor_impl.h"
#include "app/servidor_mensajes.h"
#include "app/sesion_http.h"
#include "comun/registro.h"
#include "plataforma/proceso.h"

namespace trovak {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

using Reloj = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kEsperaMaximaAceptar{1000};

bool esErrorTemporalAceptar(const ErrorAsio& ec) {
  return ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space ||
         ec == asio::error::no_memory || ec == asio::error::connection_aborted ||
         ec == asio::error::try_again || ec == asio::error::interrupted;
}

}  // namespace

void ServidorHTTP::Impl::aceptar() {
  aceptador.async_accept([this](const ErrorAsio& ec, tcp::socket socket) {
    try {
      alAceptar(std::move(socket), ec);
    } catch (const std::exception& e) {
      // Sin memoria para la conexión: se pierde esa conexión, no el servidor.
      registrar(std::string("servidor: no se pudo preparar una conexión: ") + e.what());
      if (!cerrando) aceptar();
    }
  });
}

void ServidorHTTP::Impl::alAceptar(tcp::socket socket, const ErrorAsio& ec) {
  if (ec == asio::error::operation_aborted || cerrando) return;
  if (ec) return reintentarAceptar(ec);
  esperaReintento = std::chrono::milliseconds(0);
  plataforma::noHeredar(static_cast<std::intptr_t>(socket.native_handle()));
  // En el tope, la conexión que menos avanza deja su sitio; si no hay ninguna, se rechaza la nueva.
  if (enUso() >= ajustes.MaxConexiones && !liberarUna()) {
    ErrorAsio e;
    socket.non_blocking(true, e);
    socket.write_some(asio::buffer(kOcupado.data(), kOcupado.size()), e);
    socket.close(e);
    return aceptar();
  }
  auto s = std::make_shared<SesionHTTP>(*this, std::move(socket));
  sesiones.push_back(s);
  s->pos = std::prev(sesiones.end());
  {
    std::lock_guard<std::mutex> l(mu);
    abiertas = sesiones.size();
  }
  s->empezar();
  aceptar();
}

void ServidorHTTP::Impl::reintentarAceptar(const ErrorAsio& ec) {
  if (!esErrorTemporalAceptar(ec)) {
    ErrorAsio ignorado;
    aceptador.close(ignorado);
    if (alFallar) alFallar("aceptar en 127.0.0.1:" + std::to_string(puerto) + ": " + ec.message());
    return;
  }
  // Sin descriptores: una conexión cede el suyo y se reintenta enseguida; los demás errores
  // pasajeros, con espera creciente.
  if (ec == asio::error::no_descriptors && liberarUna()) {
    esperaReintento = std::chrono::milliseconds(5);
  } else {
    esperaReintento = esperaReintento.count() == 0 ? std::chrono::milliseconds(5)
                                                   : std::min(esperaReintento * 2, kEsperaMaximaAceptar);
  }
  reintento.expires_after(esperaReintento);
  reintento.async_wait([this](const ErrorAsio& e) {
    if (!e && !cerrando) aceptar();
  });
}

// Conexiones abiertas que no están ya cerrándose por el tope o el apagado.
std::size_t ServidorHTTP::Impl::enUso() const {
  return static_cast<std::size_t>(
      std::count_if(sesiones.begin(), sesiones.end(), [](const auto& s) { return !s->estado().liberada(); }));
}

// Cierra la conexión que menos avanza: la de menor clase y, dentro de ella, la más antigua.
bool ServidorHTTP::Impl::liberarUna() {
  const auto ahora = Reloj::now();
  SesionHTTP* elegida = nullptr;
  std::pair<int, Reloj::time_point> mejor{};
  for (const auto& s : sesiones) {
    const auto c = s->candidata(ahora);
    if (c && (!elegida || *c < mejor)) {
      elegida = s.get();
      mejor = *c;
    }
  }
  if (!elegida) return false;
  elegida->cortar(false);
  return true;
}

void ServidorHTTP::Impl::quitar(SesionesHTTP::iterator pos) {
  const std::shared_ptr<SesionHTTP> s = *pos;  // vive hasta el final de esta función
  sesiones.erase(pos);
  {
    std::lock_guard<std::mutex> l(mu);
    abiertas = sesiones.size();
  }
  cv.notify_all();
}

ServidorHTTP::ServidorHTTP(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

ServidorHTTP::~ServidorHTTP() {
  apagar(std::chrono::milliseconds(0));
  // Los manejadores que el apagado dejó en marcha terminan aquí; sus respuestas ya no se envían.
  impl_->ligeras.reset();
  impl_->pesadas.reset();
}

Resultado<std::unique_ptr<ServidorHTTP>> ServidorHTTP::escuchar(std::int64_t puerto) {
  return escuchar(puerto, Ajustes{});
}

Resultado<std::unique_ptr<ServidorHTTP>> ServidorHTTP::escuchar(std::int64_t puerto, Ajustes ajustes) {
  const std::string direccion = "127.0.0.1:" + std::to_string(puerto);
  if (puerto < 0 || puerto > 65535) return Error{"escuchar en " + direccion + ": puerto no válido"};
  auto impl = std::make_unique<Impl>(ajustes);
  const tcp::endpoint punto(asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(puerto));
  ErrorAsio ec;
  impl->aceptador.open(punto.protocol(), ec);
  if (!ec) plataforma::noHeredar(static_cast<std::intptr_t>(impl->aceptador.native_handle()));
  if (!ec) impl->aceptador.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) impl->aceptador.bind(punto, ec);
  if (!ec) impl->aceptador.listen(asio::socket_base::max_listen_connections, ec);
  if (!ec) impl->puerto = impl->aceptador.local_endpoint(ec).port();
  if (ec) return Error{"escuchar en " + direccion + ": " + ec.message(), CodigoError::interno};
  return std::unique_ptr<ServidorHTTP>(new ServidorHTTP(std::move(impl)));
}

int ServidorHTTP::puerto() const { return impl_->puerto; }

void ServidorHTTP::servir(Servicio servicio, std::function<void(const std::string&)> alFallar) {
  Impl* i = impl_.get();
  {
    std::lock_guard<std::mutex> l(i->mu);
    if (i->apagado || i->hiloES.joinable()) return;
  }
  i->servicio = std::move(servicio);
  i->alFallar = std::move(alFallar);
  i->ligeras = std::make_unique<PoolTrabajo>(std::max<std::size_t>(i->ajustes.Hilos, 1));
  // Un análisis pesado cede la CPU: /api/hola y el estado siguen contestando enseguida.
  i->pesadas = std::make_unique<PoolTrabajo>(std::max<std::size_t>(i->ajustes.MaxPesadas, 1),
                                             [] { plataforma::bajarPrioridadDelHilo(); });
  i->aceptar();
  try {
    i->hiloES = std::thread([i] {
      // Una excepción que escapa de un paso de una conexión no para el servidor.
      for (;;) {
        try {
          i->ioc.run();
          return;
        } catch (const std::exception& e) {
          registrar(std::string("servidor: error interno: ") + e.what());
        }
      }
    });
  } catch (const std::system_error& e) {
    if (i->alFallar) i->alFallar(std::string("no se pudo crear el hilo del servidor: ") + e.what());
  }
}

void ServidorHTTP::apagar(std::chrono::milliseconds plazo) {
  Impl* i = impl_.get();
  {
    std::lock_guard<std::mutex> l(i->mu);
    if (i->apagado) return;
    i->apagado = true;
  }
  const auto limite = std::chrono::steady_clock::now() + plazo;
  if (!i->hiloES.joinable()) {
    i->finalizado = true;
    ErrorAsio ec;
    i->aceptador.close(ec);
    return;
  }
  // Se deja de aceptar y las conexiones que esperan una petición se cierran ya; las demás
  // terminan la suya.
  asio::post(i->ioc, [i] {
    i->cerrando = true;
    ErrorAsio ec;
    i->aceptador.close(ec);
    i->reintento.cancel();
    for (const auto& s : SesionesHTTP(i->sesiones)) {
      const EstadoSesion& e = s->estado();
      if (e.es<EstadoSesion::Esperando>() || e.es<EstadoSesion::Cabeceras>()) s->cortar(false);
    }
  });
  std::unique_lock<std::mutex> l(i->mu);
  const bool terminadas = i->cv.wait_until(l, limite, [i] { return i->abiertas == 0; });
  l.unlock();
  if (!terminadas) {
    // Venció el plazo: se cierran todas las conexiones. Un manejador que siga en marcha
    // termina por su cuenta (el destructor lo espera) y su respuesta ya no se envía.
    std::promise<void> cortadas;
    asio::post(i->ioc, [i, &cortadas] {
      for (const auto& s : SesionesHTTP(i->sesiones)) s->cortar(true);
      cortadas.set_value();
    });
    cortadas.get_future().wait();
  }
  i->finalizado = true;
  i->trabajo.reset();
  i->ioc.stop();
  i->hiloES.join();
}

}  // namespace trovak
