#include "app/servidor_http.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <condition_variable>
#include <deque>
#include <future>
#include <list>
#include <mutex>
#include <optional>
#include <thread>

#include "app/lector_peticion.h"
#include "app/pool_trabajo.h"
#include "comun/registro.h"
#include "comun/tiempo.h"
#include "plataforma/proceso.h"

namespace trovak {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using CodigoError = beast::error_code;

namespace {

using Reloj = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kPlazoDescarte{500};  // cierre tras un cuerpo sin leer
constexpr std::chrono::milliseconds kEsperaMaximaAceptar{1000};
constexpr std::size_t kBufferOcioso = 64 * 1024;  // lo que conserva una conexión entre peticiones
constexpr std::size_t kTrozoLectura = 16 * 1024;  // bytes pedidos al socket en cada lectura
// Con turno de petición pesada, el cuerpo debe llegar a 1 MB/s tras un margen inicial (un
// navegador en el bucle local envía cientos de MB/s); un cuerpo que gotea pierde el turno.
constexpr std::chrono::milliseconds kMargenCuerpoConTurno{250};
constexpr std::chrono::microseconds kPorByteConTurno{1};
constexpr std::string_view kContinuar = "HTTP/1.1 100 Continue\r\n\r\n";
constexpr std::string_view kOcupado =
    "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain; charset=utf-8\r\n"
    "Content-Length: 25\r\nConnection: close\r\n\r\n503 Service Unavailable\r\n";

// Fecha HTTP (IMF-fixdate) del instante actual.
std::string fechaHTTP() {
  static constexpr const char* kDias[] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};
  static constexpr const char* kMeses[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const Tiempo t = ahoraUTC();
  const FechaCivil c = civilUTC(t);
  std::int64_t dias = t.segundos / 86400;
  if (t.segundos % 86400 < 0) --dias;
  const auto dia = static_cast<std::size_t>(((dias % 7) + 7) % 7);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDias[dia], c.Dia, kMeses[c.Mes - 1],
                c.Anio, c.Hora, c.Minuto, c.Segundo);
  return buf;
}

bool igualSinMayusculas(std::string_view a, std::string_view b) {
  return beast::iequals(beast::string_view(a.data(), a.size()), beast::string_view(b.data(), b.size()));
}

bool esErrorDeFormato(const CodigoError& ec) {
  static const auto& categoria = http::make_error_code(http::error::bad_method).category();
  return ec.category() == categoria && ec != http::error::end_of_stream && ec != http::error::partial_message;
}

bool esErrorTemporalAceptar(const CodigoError& ec) {
  return ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space ||
         ec == asio::error::no_memory || ec == asio::error::connection_aborted ||
         ec == asio::error::try_again || ec == asio::error::interrupted;
}

// Codificación de transferencia admitida: ninguna, o exactamente "chunked" en HTTP/1.1.
enum class Transferencia { ninguna, trozos, noAdmitida };

Transferencia transferencia(const LectorPeticion& l) {
  if (l.transferencias() == 0) return Transferencia::ninguna;
  if (l.transferencias() > 1 || l.version() < 11) return Transferencia::noAdmitida;
  return igualSinMayusculas(l.transferencia(), "chunked") ? Transferencia::trozos : Transferencia::noAdmitida;
}

// El manejador pide cerrar la conexión tras su respuesta.
bool pideCierre(const Respuesta& r) { return igualSinMayusculas(r.cabecera("Connection"), "close"); }

}  // namespace

class SesionHTTP;

struct ServidorHTTP::Impl {
  explicit Impl(Ajustes a) : ajustes(a) {}

  Ajustes ajustes;
  // El hilo de E/S ya no corre: las operaciones pendientes se destruyen sin llamarse. Antes que
  // el io_context, para seguir vivo mientras este destruye lo pendiente.
  std::atomic<bool> finalizado{false};
  asio::io_context ioc{1};
  asio::executor_work_guard<asio::io_context::executor_type> trabajo = asio::make_work_guard(ioc);
  tcp::acceptor aceptador{ioc};
  asio::steady_timer reintento{ioc};
  std::chrono::milliseconds esperaReintento{0};
  int puerto = 0;
  Servicio servicio;
  std::function<void(const std::string&)> alFallar;
  std::thread hiloES;
  // Hilos de los manejadores: uno para las peticiones pesadas (con menos prioridad) y otro
  // para el resto. Nacen con servir y se unen en el destructor.
  std::unique_ptr<PoolTrabajo> ligeras;
  std::unique_ptr<PoolTrabajo> pesadas;

  // Solo en el hilo de E/S: las conexiones abiertas (la más antigua primero) y el turno de
  // las peticiones pesadas.
  std::list<std::shared_ptr<SesionHTTP>> sesiones;
  std::size_t pesadasEnCurso = 0;
  std::deque<std::weak_ptr<SesionHTTP>> pesadasEnEspera;
  bool cerrando = false;  // apagado en curso: no se acepta ni se mantiene nada

  // Contadores para el apagado.
  std::mutex mu;
  std::condition_variable cv;
  std::size_t abiertas = 0;  // copia de sesiones.size() para quien espera el apagado
  bool apagado = false;

  void aceptar();
  void alAceptar(tcp::socket socket, const CodigoError& ec);
  void reintentarAceptar(const CodigoError& ec);
  std::size_t enUso() const;
  bool liberarUna();
  void quitar(std::list<std::shared_ptr<SesionHTTP>>::iterator pos);
  void pedirTurno(const std::shared_ptr<SesionHTTP>& s);
  void devolverTurno();
};

// Una conexión. Vive en el hilo de E/S; el manejador corre en el grupo de hilos con su copia
// de la petición y devuelve la respuesta por el io_context.
class SesionHTTP : public std::enable_shared_from_this<SesionHTTP> {
 public:
  enum class Estado { esperando, cabeceras, enTurno, leyendo, atendiendo, escribiendo, descartando, cerrada };

  SesionHTTP(ServidorHTTP::Impl& srv, tcp::socket socket)
      : srv_(srv), flujo_(std::move(socket)), turno_(srv.ioc) {}

  std::list<std::shared_ptr<SesionHTTP>>::iterator pos;

  void empezar() { leerPeticion(); }

  // Si la conexión puede ceder su sitio: su clase (0 primero: descartando lo que sobra, o una
  // última respuesta, como la negativa de la guardia, que nadie lee; 1 respuesta sin leer; 2
  // petición a medias; 3 esperando turno; 4 inactiva; 5 cualquiera de estas desde hace poco) y
  // desde cuándo está así. nullopt: atendiéndose, o escribiendo sin atascarse.
  std::optional<std::pair<int, Reloj::time_point>> candidata(Reloj::time_point ahora) const {
    if (liberada_) return std::nullopt;
    const bool quieta = ahora - desde_ >= srv_.ajustes.SinAvance;
    switch (estado_) {
      case Estado::descartando:
        return std::pair{0, desde_};
      case Estado::escribiendo:
        if (quieta) return std::pair{mantener_ ? 1 : 0, desde_};
        return std::nullopt;
      case Estado::cabeceras:
      case Estado::leyendo:
        if (ahora - inicioPeticion_ >= srv_.ajustes.SinAvance) return std::pair{2, inicioPeticion_};
        return std::pair{5, inicioPeticion_};
      case Estado::enTurno:
        return std::pair{quieta ? 3 : 5, desde_};
      case Estado::esperando:
        return std::pair{quieta ? 4 : 5, desde_};
      case Estado::atendiendo:
      case Estado::cerrada:
        return std::nullopt;
    }
    return std::nullopt;
  }
  Estado estado() const { return estado_; }
  bool liberada() const { return liberada_; }

  // Cierra la conexión; con `definitivo`, tampoco se escribe la respuesta de una petición en
  // curso.
  void cortar(bool definitivo) {
    liberada_ = true;
    if (definitivo) cortada_ = true;
    if (estado_ == Estado::atendiendo) {
      if (definitivo) cerrarSocket();
      return;  // el manejador sigue; al volver, la sesión termina
    }
    if (estado_ == Estado::enTurno) {
      terminar();
      return;
    }
    cerrarSocket();
  }

  // El turno de petición pesada llegó; si la conexión ya no lo espera, se devuelve.
  void conTurno() {
    if (estado_ != Estado::enTurno) return srv_.devolverTurno();
    conTurno_ = true;
    turno_.cancel();
    proteger([&] { leerCuerpo(); });
  }

  // Una operación pendiente se destruyó sin llamarse: algo lanzó dentro de ella. La conexión
  // no puede seguir y se cierra.
  void abandonada() {
    if (estado_ == Estado::cerrada) return;
    registrar("servidor: conexión cerrada por un error interno");
    cerrarSocket();
    if (!enManejador_) terminar();
  }

 private:
  using Metodo = void (SesionHTTP::*)(const CodigoError&, std::size_t);

  // Avisa si la operación a la que acompaña se destruye sin haberse llamado.
  struct Testigo {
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
  struct Paso {
    std::shared_ptr<SesionHTTP> sesion;
    Metodo metodo;
    std::shared_ptr<Testigo> testigo;
    void operator()(CodigoError ec, std::size_t n = 0) const {
      testigo->llamado = true;
      SesionHTTP& s = *sesion;
      s.proteger([&] { (s.*metodo)(ec, n); });
    }
  };
  Paso paso(Metodo m) {
    auto yo = shared_from_this();
    return Paso{yo, m, std::make_shared<Testigo>(yo, &srv_)};
  }

  void cerrarSocket() {
    CodigoError ec;
    flujo_.socket().shutdown(tcp::socket::shutdown_both, ec);
    flujo_.socket().close(ec);
  }

  void pasarA(Estado e) {
    estado_ = e;
    desde_ = Reloj::now();
  }

  // Paso de la conexión tras una operación asíncrona: nada si ya se cerró, y un fallo
  // inesperado cierra solo esta conexión.
  template <class F>
  void proteger(F&& f) {
    if (estado_ == Estado::cerrada) return;
    try {
      f();
    } catch (const std::exception& e) {
      // Sin memoria u otro fallo al preparar la respuesta: solo se pierde esta conexión.
      registrar(std::string("servidor: conexión cerrada por un error interno: ") + e.what());
      cerrarSocket();
      if (!enManejador_) terminar();
    }
  }

  void leerPeticion() {
    if (srv_.cerrando) return terminar();
    pasarA(Estado::esperando);
    lector_.emplace();
    bytesCabeceras_ = 0;
    limite_ = 0;
    excedido_ = false;
    if (buf_.size() == 0 && buf_.capacity() > kBufferOcioso) buf_.shrink_to_fit();
    // Sin otra petición ya enviada, el cliente no va por delante de las respuestas: la serie de
    // respuestas encadenadas termina y su tiempo de escritura vuelve a cero.
    CodigoError ec;
    if (buf_.size() == 0 && flujo_.socket().available(ec) == 0) escritoEnSerie_ = {};
    // Plazo total para las cabeceras (incluida la espera entre peticiones).
    flujo_.expires_after(srv_.ajustes.PlazoCabeceras);
    if (buf_.size() > 0) {
      estado_ = Estado::cabeceras;
      inicioPeticion_ = desde_;
      return analizar();
    }
    leerMas();
  }

  void leerMas() {
    if (estado_ == Estado::leyendo && conTurno_) {
      // Con turno, el plazo crece solo con lo que llega.
      const auto porRitmo = inicioCuerpo_ + kMargenCuerpoConTurno +
                            kPorByteConTurno * static_cast<std::int64_t>(lector_->recibido() + kTrozoLectura);
      flujo_.expires_at(std::min(porRitmo, inicioCuerpo_ + srv_.ajustes.PlazoCuerpo));
    }
    flujo_.async_read_some(buf_.prepare(kTrozoLectura), paso(&SesionHTTP::alLeer));
  }

  void alLeer(const CodigoError& ec, std::size_t n) {
    buf_.commit(n);
    if (n > 0 && estado_ == Estado::esperando) {
      estado_ = Estado::cabeceras;
      inicioPeticion_ = Reloj::now();
    }
    if (ec) return cerrar(false);  // cierre, plazo vencido o error: no hay a quién contestar
    analizar();
  }

  // Pasa al analizador lo recibido y sigue según lo que quede: más bytes, las cabeceras
  // completas o la petición entera.
  void analizar() {
    for (;;) {
      if (lector_->is_done()) return atender();
      CodigoError e = http::error::need_more;
      if (buf_.size() > 0) {
        const std::size_t usados = lector_->put(buf_.data(), e);
        buf_.consume(usados);
        if (estado_ == Estado::cabeceras) bytesCabeceras_ += usados;
      }
      if (e == http::error::need_more) {
        // El analizador suelta los campos ya leídos: el bloque se cuenta aquí. Durante el
        // cuerpo solo la línea de un trozo o sus trailers quedan sin consumir.
        const std::size_t pendientes = buf_.size() + (estado_ == Estado::cabeceras ? bytesCabeceras_ : 0);
        if (pendientes > kLimiteBloqueCabeceras)
          return responderError(431, "431 Request Header Fields Too Large");
        return leerMas();
      }
      if (e) return alErrorLectura(e);
      if (estado_ == Estado::cabeceras && lector_->is_header_done()) {
        if (bytesCabeceras_ > kLimiteBloqueCabeceras)
          return responderError(431, "431 Request Header Fields Too Large");
        return alCabeceras();
      }
    }
  }

  void alErrorLectura(const CodigoError& ec) {
    // Una petición malformada se contesta y se cierra sin leer lo que quede.
    if (ec == http::error::header_limit) return responderError(431, "431 Request Header Fields Too Large");
    if (ec == http::error::body_limit && estado_ == Estado::leyendo) {
      excedido_ = true;
      return atender();
    }
    if (esErrorDeFormato(ec)) return responderError(400, "400 Bad Request");
    cerrar(false);
  }

  void alCabeceras() {
    const Peticion& p = lector_->peticion();
    const auto hosts = lector_->hosts();
    if (hosts > 1 || (hosts == 0 && lector_->version() >= 11)) return responderError(400, "400 Bad Request");
    if (transferencia(*lector_) == Transferencia::noAdmitida)
      return responderError(501, "501 Not Implemented");

    head_ = p.Metodo == "HEAD";
    version_ = lector_->version();
    keepAlive_ = lector_->keep_alive();
    limite_ = srv_.servicio.LimiteCuerpo ? srv_.servicio.LimiteCuerpo(p) : 0;
    if (lector_->is_done()) return atender();
    // Un cuerpo que la ruta no admite (o que pasa del límite) no se lee: el manejador
    // contesta y la conexión se cierra.
    const auto largo = lector_->content_length();
    if (limite_ == 0 || (largo && *largo > limite_)) {
      excedido_ = true;
      return atender();
    }
    if (srv_.servicio.Pesada && srv_.servicio.Pesada(p)) {
      pasarA(Estado::enTurno);
      flujo_.expires_never();  // el turno tiene su propio plazo
      turno_.expires_after(srv_.ajustes.PlazoTurno);
      turno_.async_wait(paso(&SesionHTTP::alVencerTurno));
      srv_.pedirTurno(shared_from_this());
      return;
    }
    leerCuerpo();
  }

  void alVencerTurno(const CodigoError& ec, std::size_t) {
    if (ec || estado_ != Estado::enTurno) return;
    // Sin turno a tiempo: la misma negativa que cuando no se puede atender ahora.
    responderError(503, "503 Service Unavailable\n");
  }

  void leerCuerpo() {
    pasarA(Estado::leyendo);
    lector_->fijarLimiteCuerpo(limite_);
    if (version_ >= 11 && lector_->esperaContinuar()) {
      flujo_.expires_after(srv_.ajustes.PlazoEscritura);
      asio::async_write(flujo_, asio::buffer(kContinuar.data(), kContinuar.size()), paso(&SesionHTTP::al100));
      return;
    }
    al100({}, 0);
  }

  void al100(const CodigoError& ec, std::size_t) {
    if (ec) return cerrar(false);
    // Plazo total para el cuerpo: uno que se para a medias no retiene la conexión.
    inicioCuerpo_ = Reloj::now();
    flujo_.expires_at(inicioCuerpo_ + srv_.ajustes.PlazoCuerpo);
    analizar();
  }

  void atender() {
    pasarA(Estado::atendiendo);
    flujo_.expires_never();  // el manejador no tiene plazo
    auto peticion = std::make_shared<Peticion>(std::move(lector_->peticion()));
    peticion->CuerpoExcedido = excedido_;
    lector_.reset();
    if (!conTurno_ && srv_.servicio.Inmediata && srv_.servicio.Inmediata(*peticion)) {
      return alAtender(atenderAqui(*peticion));
    }
    auto self = shared_from_this();
    PoolTrabajo* pool = conTurno_ ? srv_.pesadas.get() : srv_.ligeras.get();
    const bool encargado = pool && pool->encargar([self, peticion]() mutable {
      Respuesta r = self->atenderAqui(*peticion);
      peticion.reset();  // el cuerpo se suelta ya, no al escribir la respuesta
      asio::post(self->srv_.ioc, [self, r = std::move(r)]() mutable {
        self->proteger([&] { self->alAtender(std::move(r)); });
      });
    });
    // Sin hilos que lo atiendan: se contesta que no se puede ahora.
    if (!encargado) return alAtender(respuestaTexto(503, "503 Service Unavailable\n"));
    enManejador_ = true;
  }

  // La respuesta del manejador; una excepción que escapa de él es un 500.
  Respuesta atenderAqui(const Peticion& p) const {
    try {
      return srv_.servicio.Atender(p);
    } catch (const std::exception& e) {
      registrar(std::string("servidor: la petición falló por un error interno: ") + e.what());
      return respuestaTexto(500, "500 Internal Server Error\n");
    }
  }

  void alAtender(Respuesta r) {
    enManejador_ = false;
    if (conTurno_) {
      conTurno_ = false;
      srv_.devolverTurno();
    }
    if (cortada_ || !flujo_.socket().is_open()) return terminar();
    mantener_ = keepAlive_ && !excedido_ && !srv_.cerrando && !pideCierre(r);
    escribir(std::move(r), version_, head_, &SesionHTTP::alResponder);
  }

  void alResponder(const CodigoError& ec, std::size_t) {
    // Con bytes ya recibidos de otra petición, se descartan un momento para que el cliente
    // reciba esta respuesta antes del cierre.
    if (ec || !mantener_) return cerrar(!ec && (excedido_ || buf_.size() > 0));
    leerPeticion();
  }

  // Escribe la respuesta y sigue con `luego`. Las respuestas a peticiones encadenadas (el
  // cliente envió la siguiente sin esperar la anterior) comparten un solo plazo de escritura:
  // un cliente que no lee no lo renueva con cada respuesta.
  void escribir(Respuesta r, unsigned version, bool sinCuerpo, Metodo luego) {
    pasarA(Estado::escribiendo);
    res_.emplace();
    res_->version(version);
    res_->result(static_cast<unsigned>(r.Estado));
    for (const auto& [nombre, valor] : r.Cabeceras) {
      if (!igualSinMayusculas(nombre, "Connection")) res_->insert(nombre, valor);
    }
    res_->set(http::field::date, fechaHTTP());
    res_->keep_alive(mantener_);
    res_->body() = std::move(r.Cuerpo);
    res_->prepare_payload();
    sr_.emplace(*res_);
    flujo_.expires_at(desde_ + std::max(srv_.ajustes.PlazoEscritura - escritoEnSerie_, Reloj::duration{}));
    trasEscribir_ = luego;
    if (sinCuerpo) {
      http::async_write_header(flujo_, *sr_, paso(&SesionHTTP::alEscribir));
    } else {
      http::async_write(flujo_, *sr_, paso(&SesionHTTP::alEscribir));
    }
  }

  void alEscribir(const CodigoError& ec, std::size_t n) {
    escritoEnSerie_ += Reloj::now() - desde_;
    sr_.reset();
    res_.reset();
    (this->*trasEscribir_)(ec, n);
  }

  // Respuesta de texto a una petición que no llega al manejador; después se cierra sin leer
  // lo que quede.
  void responderError(int estado, std::string_view texto) {
    Respuesta r;
    r.Estado = estado;
    r.fijarCabecera("Content-Type", kTipoTexto);
    r.Cuerpo = texto;
    mantener_ = false;
    escribir(std::move(r), 11, false, &SesionHTTP::alResponderError);
  }

  void alResponderError(const CodigoError& ec, std::size_t) { cerrar(!ec); }

  // Cierra la conexión. Con `descartar`, quedó cuerpo sin leer: cerrar de golpe haría que el
  // cliente perdiera la respuesta (RST), así que se lee y descarta un momento antes.
  void cerrar(bool descartar) {
    CodigoError ec;
    flujo_.socket().shutdown(tcp::socket::shutdown_send, ec);
    if (!descartar || !flujo_.socket().is_open()) {
      flujo_.socket().close(ec);
      return terminar();
    }
    pasarA(Estado::descartando);
    buf_.clear();
    lector_.reset();
    flujo_.expires_after(kPlazoDescarte);
    descartarResto();
  }

  void descartarResto() { flujo_.async_read_some(asio::buffer(descarte_), paso(&SesionHTTP::alDescartar)); }

  void alDescartar(const CodigoError& ec, std::size_t) {
    if (!ec) return descartarResto();
    CodigoError ignorado;
    flujo_.socket().close(ignorado);
    terminar();
  }

  void terminar() {
    if (estado_ == Estado::cerrada) return;
    estado_ = Estado::cerrada;
    if (conTurno_) {
      conTurno_ = false;
      srv_.devolverTurno();
    }
    turno_.cancel();
    CodigoError ec;
    flujo_.socket().close(ec);
    srv_.quitar(pos);
  }

  ServidorHTTP::Impl& srv_;
  beast::tcp_stream flujo_;
  asio::steady_timer turno_;  // plazo de la espera por un turno de petición pesada
  beast::flat_buffer buf_;
  std::optional<LectorPeticion> lector_;
  std::optional<http::response<http::string_body>> res_;
  std::optional<http::response_serializer<http::string_body>> sr_;
  std::array<char, 16384> descarte_;
  Estado estado_ = Estado::esperando;
  Reloj::time_point desde_ = Reloj::now();           // entrada en el estado actual
  Reloj::time_point inicioPeticion_ = Reloj::now();  // primer byte de la petición en curso
  Reloj::time_point inicioCuerpo_;                   // comienzo de la lectura del cuerpo
  Reloj::duration escritoEnSerie_{};                 // escribiendo respuestas encadenadas
  unsigned version_ = 11;
  bool keepAlive_ = false;
  bool mantener_ = false;          // la conexión sigue tras la respuesta en curso
  Metodo trasEscribir_ = nullptr;  // lo que sigue a la respuesta en curso
  bool head_ = false;
  std::size_t bytesCabeceras_ = 0;  // de la petición en curso, ya consumidos por el analizador
  std::size_t limite_ = 0;
  bool excedido_ = false;
  bool conTurno_ = false;     // tiene uno de los turnos de petición pesada
  bool enManejador_ = false;  // el manejador tiene la petición: su respuesta volverá
  bool cortada_ = false;      // el apagado venció: no se escribe nada más
  bool liberada_ = false;     // ya se está cerrando por el tope o por el apagado
};

void ServidorHTTP::Impl::aceptar() {
  aceptador.async_accept([this](const CodigoError& ec, tcp::socket socket) {
    try {
      alAceptar(std::move(socket), ec);
    } catch (const std::exception& e) {
      // Sin memoria para la conexión: se pierde esa conexión, no el servidor.
      registrar(std::string("servidor: no se pudo preparar una conexión: ") + e.what());
      if (!cerrando) aceptar();
    }
  });
}

void ServidorHTTP::Impl::alAceptar(tcp::socket socket, const CodigoError& ec) {
  if (ec == asio::error::operation_aborted || cerrando) return;
  if (ec) return reintentarAceptar(ec);
  esperaReintento = std::chrono::milliseconds(0);
  plataforma::noHeredar(static_cast<std::intptr_t>(socket.native_handle()));
  // En el tope, la conexión que menos avanza deja su sitio; si no hay ninguna, se rechaza la nueva.
  if (enUso() >= ajustes.MaxConexiones && !liberarUna()) {
    CodigoError e;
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

void ServidorHTTP::Impl::reintentarAceptar(const CodigoError& ec) {
  if (!esErrorTemporalAceptar(ec)) {
    CodigoError ignorado;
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
  reintento.async_wait([this](const CodigoError& e) {
    if (!e && !cerrando) aceptar();
  });
}

// Conexiones abiertas que no están ya cerrándose por el tope o el apagado.
std::size_t ServidorHTTP::Impl::enUso() const {
  return static_cast<std::size_t>(
      std::count_if(sesiones.begin(), sesiones.end(), [](const auto& s) { return !s->liberada(); }));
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

void ServidorHTTP::Impl::quitar(std::list<std::shared_ptr<SesionHTTP>>::iterator pos) {
  const std::shared_ptr<SesionHTTP> s = *pos;  // vive hasta el final de esta función
  sesiones.erase(pos);
  {
    std::lock_guard<std::mutex> l(mu);
    abiertas = sesiones.size();
  }
  cv.notify_all();
}

void ServidorHTTP::Impl::pedirTurno(const std::shared_ptr<SesionHTTP>& s) {
  if (pesadasEnCurso < ajustes.MaxPesadas) {
    ++pesadasEnCurso;
    s->conTurno();
    return;
  }
  pesadasEnEspera.push_back(s);
}

void ServidorHTTP::Impl::devolverTurno() {
  --pesadasEnCurso;
  while (!pesadasEnEspera.empty()) {
    const std::shared_ptr<SesionHTTP> s = pesadasEnEspera.front().lock();
    pesadasEnEspera.pop_front();
    if (!s || s->estado() != SesionHTTP::Estado::enTurno) continue;  // cerrada o vencida mientras esperaba
    ++pesadasEnCurso;
    // Fuera de esta llamada: quien devuelve el turno puede estar a medio terminar.
    asio::post(ioc, [s] { s->conTurno(); });
    return;
  }
}

ServidorHTTP::ServidorHTTP(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

ServidorHTTP::~ServidorHTTP() {
  apagar(std::chrono::milliseconds(0));
  // Los manejadores que el apagado dejó en marcha terminan aquí; sus respuestas ya no se envían.
  impl_->ligeras.reset();
  impl_->pesadas.reset();
}

std::unique_ptr<ServidorHTTP> ServidorHTTP::escuchar(std::int64_t puerto, std::string& error) {
  return escuchar(puerto, error, Ajustes{});
}

std::unique_ptr<ServidorHTTP> ServidorHTTP::escuchar(std::int64_t puerto, std::string& error,
                                                     Ajustes ajustes) {
  const std::string direccion = "127.0.0.1:" + std::to_string(puerto);
  if (puerto < 0 || puerto > 65535) {
    error = "escuchar en " + direccion + ": puerto no válido";
    return nullptr;
  }
  auto impl = std::make_unique<Impl>(ajustes);
  const tcp::endpoint punto(asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(puerto));
  CodigoError ec;
  impl->aceptador.open(punto.protocol(), ec);
  if (!ec) plataforma::noHeredar(static_cast<std::intptr_t>(impl->aceptador.native_handle()));
  if (!ec) impl->aceptador.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) impl->aceptador.bind(punto, ec);
  if (!ec) impl->aceptador.listen(asio::socket_base::max_listen_connections, ec);
  if (!ec) impl->puerto = impl->aceptador.local_endpoint(ec).port();
  if (ec) {
    error = "escuchar en " + direccion + ": " + ec.message();
    return nullptr;
  }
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
    CodigoError ec;
    i->aceptador.close(ec);
    return;
  }
  // Se deja de aceptar y las conexiones que esperan una petición se cierran ya; las demás
  // terminan la suya.
  asio::post(i->ioc, [i] {
    i->cerrando = true;
    CodigoError ec;
    i->aceptador.close(ec);
    i->reintento.cancel();
    for (const auto& s : std::list<std::shared_ptr<SesionHTTP>>(i->sesiones)) {
      const auto e = s->estado();
      if (e == SesionHTTP::Estado::esperando || e == SesionHTTP::Estado::cabeceras) s->cortar(false);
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
      for (const auto& s : std::list<std::shared_ptr<SesionHTTP>>(i->sesiones)) s->cortar(true);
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
