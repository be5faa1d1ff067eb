#include "app/sesion_http.h"

#include <algorithm>
#include <boost/asio/buffer.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/write.hpp>
#include <cstdint>
#include <exception>
#include <string>

#include "app/servidor_mensajes.h"
#include "comun/registro.h"

namespace trovak {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using Fase = EstadoSesion;
using Tras = EstadoSesion::Tras;

namespace {

constexpr std::chrono::milliseconds kPlazoDescarte{500};  // cierre tras un cuerpo sin leer
constexpr std::size_t kBufferOcioso = 64 * 1024;          // lo que conserva una conexión entre peticiones
constexpr std::size_t kTrozoLectura = 16 * 1024;          // bytes pedidos al socket en cada lectura
// Con turno de petición pesada, el cuerpo debe llegar a 1 MB/s tras un margen inicial (un
// navegador en el bucle local envía cientos de MB/s); un cuerpo que gotea pierde el turno.
constexpr std::chrono::milliseconds kMargenCuerpoConTurno{250};
constexpr std::chrono::microseconds kPorByteConTurno{1};

}  // namespace

// Avisa si la operación a la que acompaña se destruye sin haberse llamado.
struct SesionHTTP::Testigo {
  Testigo(std::weak_ptr<SesionHTTP> s, ServidorHTTP::Impl* i) : sesion(std::move(s)), srv(i) {}
  Testigo(const Testigo&) = delete;
  Testigo& operator=(const Testigo&) = delete;
  std::weak_ptr<SesionHTTP> sesion;
  ServidorHTTP::Impl* srv;
  bool llamado = false;
  ~Testigo() {
    if (llamado || srv->finalizado) return;
    try {
      asio::post(srv->ioc, [s = sesion] {
        if (auto viva = s.lock()) viva->abandonada();
      });
    } catch (...) {  // sin memoria ni para avisar: el apagado la cerrará
    }
  }
};

// Continuación de una operación asíncrona: el paso siguiente de esta conexión. Un solo tipo
// para todas las operaciones, así Beast instancia cada una una sola vez.
struct SesionHTTP::Paso {
  std::shared_ptr<SesionHTTP> sesion;
  Metodo metodo;
  std::shared_ptr<Testigo> testigo;
  void operator()(ErrorAsio ec, std::size_t n = 0) const {
    testigo->llamado = true;
    SesionHTTP& s = *sesion;
    s.proteger([&] { (s.*metodo)(ec, n); });
  }
};

SesionHTTP::SesionHTTP(ServidorHTTP::Impl& srv, tcp::socket socket)
    : srv_(srv), flujo_(std::move(socket)), turno_(srv.ioc) {}

SesionHTTP::Paso SesionHTTP::paso(Metodo m) {
  auto yo = shared_from_this();
  return Paso{yo, m, std::make_shared<Testigo>(yo, &srv_)};
}

void SesionHTTP::cortar(bool definitivo) {
  estado_.liberar();
  if (estado_.es<Fase::Atendiendo>()) {
    if (definitivo) {
      estado_.cortar();
      cerrarSocket();
    }
    return;  // el manejador sigue; al volver, la sesión termina
  }
  if (estado_.es<Fase::EnTurno>()) return terminar();
  cerrarSocket();
}

void SesionHTTP::conTurno(TurnoPesada turno) {
  if (!esperaTurno()) return;  // el turno vuelve al soltarse
  turno_.cancel();
  proteger([&] { leerCuerpo(std::move(turno)); });
}

void SesionHTTP::abandonada() {
  if (estado_.es<Fase::Cerrada>()) return;
  registrar("servidor: conexión cerrada por un error interno");
  cerrarSocket();
  if (!estado_.es<Fase::Atendiendo>()) terminar();
}

void SesionHTTP::cerrarSocket() {
  ErrorAsio ec;
  flujo_.socket().shutdown(tcp::socket::shutdown_both, ec);
  flujo_.socket().close(ec);
}

// Paso de la conexión tras una operación asíncrona: nada si ya se cerró, y un fallo
// inesperado cierra solo esta conexión.
template <class F>
void SesionHTTP::proteger(F&& f) {
  if (estado_.es<Fase::Cerrada>()) return;
  try {
    f();
  } catch (const std::exception& e) {
    // Sin memoria u otro fallo al preparar la respuesta: solo se pierde esta conexión.
    registrar(std::string("servidor: conexión cerrada por un error interno: ") + e.what());
    cerrarSocket();
    if (!estado_.es<Fase::Atendiendo>()) terminar();
  }
}

void SesionHTTP::leerPeticion() {
  if (srv_.cerrando) return terminar();
  estado_.esperar(Reloj::now());
  lector_.emplace();
  pet_ = {};
  if (buf_.size() == 0 && buf_.capacity() > kBufferOcioso) buf_.shrink_to_fit();
  // Sin otra petición ya enviada, el cliente no va por delante de las respuestas: la serie de
  // respuestas encadenadas termina y su tiempo de escritura vuelve a cero.
  ErrorAsio ec;
  if (buf_.size() == 0 && flujo_.socket().available(ec) == 0) escritoEnSerie_ = {};
  // Plazo total para las cabeceras (incluida la espera entre peticiones).
  flujo_.expires_after(srv_.ajustes.PlazoCabeceras);
  if (buf_.size() > 0) {
    estado_.empezarPeticion(estado_.desde());
    return analizar();
  }
  leerMas();
}

void SesionHTTP::leerMas() {
  if (estado_.es<Fase::Leyendo>() && estado_.conTurno()) {
    // Con turno, el plazo crece solo con lo que llega.
    const auto porRitmo = inicioCuerpo_ + kMargenCuerpoConTurno +
                          kPorByteConTurno * static_cast<std::int64_t>(lector_->recibido() + kTrozoLectura);
    flujo_.expires_at(std::min(porRitmo, inicioCuerpo_ + srv_.ajustes.PlazoCuerpo));
  }
  flujo_.async_read_some(buf_.prepare(kTrozoLectura), paso(&SesionHTTP::alLeer));
}

void SesionHTTP::alLeer(const ErrorAsio& ec, std::size_t n) {
  buf_.commit(n);
  if (n > 0 && estado_.es<Fase::Esperando>()) estado_.empezarPeticion(Reloj::now());
  if (ec) return cerrar(false);  // cierre, plazo vencido o error: no hay a quién contestar
  analizar();
}

// Pasa al analizador lo recibido y sigue según lo que quede: más bytes, las cabeceras
// completas o la petición entera.
void SesionHTTP::analizar() {
  for (;;) {
    if (lector_->is_done()) return atender();
    ErrorAsio e = http::error::need_more;
    const bool enCabeceras = estado_.es<Fase::Cabeceras>();
    if (buf_.size() > 0) {
      const std::size_t usados = lector_->put(buf_.data(), e);
      buf_.consume(usados);
      if (enCabeceras) pet_.bytesCabeceras += usados;
    }
    if (e == http::error::need_more) {
      // El analizador suelta los campos ya leídos: el bloque se cuenta aquí. Durante el
      // cuerpo solo la línea de un trozo o sus trailers quedan sin consumir.
      const std::size_t pendientes = buf_.size() + (enCabeceras ? pet_.bytesCabeceras : 0);
      if (pendientes > kLimiteBloqueCabeceras)
        return responderError(431, "431 Request Header Fields Too Large");
      return leerMas();
    }
    if (e) return alErrorLectura(e);
    if (enCabeceras && lector_->is_header_done()) {
      if (pet_.bytesCabeceras > kLimiteBloqueCabeceras)
        return responderError(431, "431 Request Header Fields Too Large");
      return alCabeceras();
    }
  }
}

void SesionHTTP::alErrorLectura(const ErrorAsio& ec) {
  // Una petición malformada se contesta y se cierra sin leer lo que quede.
  if (ec == http::error::header_limit) return responderError(431, "431 Request Header Fields Too Large");
  if (ec == http::error::body_limit && estado_.es<Fase::Leyendo>()) {
    pet_.excedido = true;
    return atender();
  }
  if (esErrorDeFormato(ec)) return responderError(400, "400 Bad Request");
  cerrar(false);
}

void SesionHTTP::alCabeceras() {
  const Peticion& p = lector_->peticion();
  const auto hosts = lector_->hosts();
  if (hosts > 1 || (hosts == 0 && lector_->version() >= 11)) return responderError(400, "400 Bad Request");
  if (transferencia(*lector_) == Transferencia::noAdmitida) return responderError(501, "501 Not Implemented");

  pet_.head = p.Metodo == "HEAD";
  pet_.version = lector_->version();
  pet_.keepAlive = lector_->keep_alive();
  pet_.limite = srv_.servicio.LimiteCuerpo ? srv_.servicio.LimiteCuerpo(p) : 0;
  if (lector_->is_done()) return atender();
  // Un cuerpo que la ruta no admite (o que pasa del límite) no se lee: el manejador
  // contesta y la conexión se cierra.
  const auto largo = lector_->content_length();
  if (pet_.limite == 0 || (largo && *largo > pet_.limite)) {
    pet_.excedido = true;
    return atender();
  }
  if (srv_.servicio.Pesada && srv_.servicio.Pesada(p)) {
    estado_.esperarTurno(Reloj::now());
    flujo_.expires_never();  // el turno tiene su propio plazo
    turno_.expires_after(srv_.ajustes.PlazoTurno);
    turno_.async_wait(paso(&SesionHTTP::alVencerTurno));
    srv_.turnos.pedir(shared_from_this());
    return;
  }
  leerCuerpo(std::nullopt);
}

void SesionHTTP::alVencerTurno(const ErrorAsio& ec, std::size_t) {
  if (ec || !esperaTurno()) return;
  // Sin turno a tiempo: la misma negativa que cuando no se puede atender ahora.
  responderError(503, "503 Service Unavailable\n");
}

void SesionHTTP::leerCuerpo(std::optional<TurnoPesada> turno) {
  estado_.leer(std::move(turno), Reloj::now());
  lector_->fijarLimiteCuerpo(pet_.limite);
  if (pet_.version >= 11 && lector_->esperaContinuar()) {
    flujo_.expires_after(srv_.ajustes.PlazoEscritura);
    asio::async_write(flujo_, asio::buffer(kContinuar.data(), kContinuar.size()), paso(&SesionHTTP::al100));
    return;
  }
  al100({}, 0);
}

void SesionHTTP::al100(const ErrorAsio& ec, std::size_t) {
  if (ec) return cerrar(false);
  // Plazo total para el cuerpo: uno que se para a medias no retiene la conexión.
  inicioCuerpo_ = Reloj::now();
  flujo_.expires_at(inicioCuerpo_ + srv_.ajustes.PlazoCuerpo);
  analizar();
}

void SesionHTTP::atender() {
  flujo_.expires_never();  // el manejador no tiene plazo
  auto peticion = std::make_shared<Peticion>(std::move(lector_->peticion()));
  peticion->CuerpoExcedido = pet_.excedido;
  lector_.reset();
  const bool pesada = estado_.conTurno();
  if (!pesada && srv_.servicio.Inmediata && srv_.servicio.Inmediata(*peticion)) {
    return alAtender(atenderAqui(*peticion));
  }
  auto self = shared_from_this();
  PoolTrabajo* pool = pesada ? srv_.pesadas.get() : srv_.ligeras.get();
  const bool encargado = pool && pool->encargar([self, peticion]() mutable {
    Respuesta r = self->atenderAqui(*peticion);
    peticion.reset();  // el cuerpo se suelta ya, no al escribir la respuesta
    asio::post(self->srv_.ioc, [self, r = std::move(r)]() mutable {
      self->proteger([&] { self->alAtender(std::move(r)); });
    });
  });
  // Sin hilos que lo atiendan: se contesta que no se puede ahora.
  if (!encargado) return alAtender(respuestaTexto(503, "503 Service Unavailable\n"));
  // El manejador tiene la petición (y el turno, si lo hay) hasta que vuelva su respuesta.
  estado_.atender(Reloj::now());
}

// La respuesta del manejador; una excepción que escapa de él es un 500.
Respuesta SesionHTTP::atenderAqui(const Peticion& p) const {
  try {
    return srv_.servicio.Atender(p);
  } catch (const std::exception& e) {
    registrar(std::string("servidor: la petición falló por un error interno: ") + e.what());
    return respuestaTexto(500, "500 Internal Server Error\n");
  }
}

// Escribir la respuesta (o cerrar) deja la fase del manejador y devuelve el turno.
void SesionHTTP::alAtender(Respuesta r) {
  if (estado_.cortada() || !flujo_.socket().is_open()) return terminar();
  const bool mantener = pet_.keepAlive && !pet_.excedido && !srv_.cerrando && !pideCierre(r);
  escribir(std::move(r), pet_.version, pet_.head, mantener ? Tras::otraPeticion : Tras::cerrar);
}

void SesionHTTP::alResponder(const ErrorAsio& ec, std::size_t) {
  // Con bytes ya recibidos de otra petición, se descartan un momento para que el cliente
  // reciba esta respuesta antes del cierre.
  if (ec || !estado_.mantener()) return cerrar(!ec && (pet_.excedido || buf_.size() > 0));
  leerPeticion();
}

// Escribe la respuesta y sigue según `tras`. Las respuestas a peticiones encadenadas (el
// cliente envió la siguiente sin esperar la anterior) comparten un solo plazo de escritura:
// un cliente que no lee no lo renueva con cada respuesta.
void SesionHTTP::escribir(Respuesta r, unsigned version, bool sinCuerpo, Tras tras) {
  estado_.escribir(tras, Reloj::now());
  res_.emplace();
  res_->version(version);
  res_->result(static_cast<unsigned>(r.Estado));
  for (const auto& [nombre, valor] : r.Cabeceras) {
    if (!igualSinMayusculasASCII(nombre, "Connection")) res_->insert(nombre, valor);
  }
  res_->set(http::field::date, fechaHTTP());
  res_->keep_alive(estado_.mantener());
  res_->body() = std::move(r.Cuerpo);
  res_->prepare_payload();
  sr_.emplace(*res_);
  flujo_.expires_at(estado_.desde() +
                    std::max(srv_.ajustes.PlazoEscritura - escritoEnSerie_, Reloj::duration{}));
  if (sinCuerpo) {
    http::async_write_header(flujo_, *sr_, paso(&SesionHTTP::alEscribir));
  } else {
    http::async_write(flujo_, *sr_, paso(&SesionHTTP::alEscribir));
  }
}

void SesionHTTP::alEscribir(const ErrorAsio& ec, std::size_t n) {
  escritoEnSerie_ += Reloj::now() - estado_.desde();
  sr_.reset();
  res_.reset();
  if (estado_.tras() == Tras::cerrarError) return cerrar(!ec);
  alResponder(ec, n);
}

// Respuesta de texto a una petición que no llega al manejador; después se cierra sin leer
// lo que quede.
void SesionHTTP::responderError(int estado, std::string_view texto) {
  Respuesta r;
  r.Estado = estado;
  r.fijarCabecera("Content-Type", kTipoTexto);
  r.Cuerpo = texto;
  escribir(std::move(r), 11, false, Tras::cerrarError);
}

// Cierra la conexión. Con `descartar`, quedó cuerpo sin leer: cerrar de golpe haría que el
// cliente perdiera la respuesta (RST), así que se lee y descarta un momento antes.
void SesionHTTP::cerrar(bool descartar) {
  ErrorAsio ec;
  flujo_.socket().shutdown(tcp::socket::shutdown_send, ec);
  if (!descartar || !flujo_.socket().is_open()) {
    flujo_.socket().close(ec);
    return terminar();
  }
  estado_.descartar(Reloj::now());
  buf_.clear();
  lector_.reset();
  flujo_.expires_after(kPlazoDescarte);
  descartarResto();
}

void SesionHTTP::descartarResto() {
  flujo_.async_read_some(asio::buffer(descarte_), paso(&SesionHTTP::alDescartar));
}

void SesionHTTP::alDescartar(const ErrorAsio& ec, std::size_t) {
  if (!ec) return descartarResto();
  ErrorAsio ignorado;
  flujo_.socket().close(ignorado);
  terminar();
}

// Cerrar la fase devuelve el turno que tuviera.
void SesionHTTP::terminar() {
  if (!estado_.cerrar()) return;
  turno_.cancel();
  ErrorAsio ec;
  flujo_.socket().close(ec);
  srv_.quitar(pos);
}

}  // namespace trovak
