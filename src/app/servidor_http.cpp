#include "app/servidor_http.h"

#include <algorithm>
#include <array>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <condition_variable>
#include <deque>
#include <future>
#include <limits>
#include <list>
#include <mutex>
#include <optional>
#include <thread>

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

constexpr std::size_t kLimiteCabeceras = 1 << 20;         // 1 MiB de línea de petición y cabeceras
constexpr std::chrono::milliseconds kPlazoDescarte{500};  // cierre tras un cuerpo sin leer
constexpr std::chrono::milliseconds kEsperaMaximaAceptar{1000};
constexpr std::size_t kBufferOcioso = 64 * 1024;  // lo que conserva una conexión entre peticiones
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

std::string_view vista(beast::string_view v) { return {v.data(), v.size()}; }

bool igualSinMayusculas(std::string_view a, std::string_view b) {
  return beast::iequals(beast::string_view(a.data(), a.size()), beast::string_view(b.data(), b.size()));
}

std::string_view recortar(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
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

// La petición tal como la ven la guardia y los manejadores. Una forma absoluta
// ("http://host/camino") toma el host de la dirección y no el de la cabecera Host.
Peticion aPeticion(const http::request<http::string_body>& req) {
  Peticion p;
  p.Metodo = std::string(vista(req.method_string()));
  std::string_view destino = vista(req.target());
  std::optional<std::string> hostDireccion;
  for (std::string_view esquema : {"http://", "https://"}) {
    if (destino.size() >= esquema.size() && igualSinMayusculas(destino.substr(0, esquema.size()), esquema)) {
      destino.remove_prefix(esquema.size());
      const auto fin = destino.find_first_of("/?");
      std::string_view autoridad = destino.substr(0, fin);
      if (const auto arroba = autoridad.rfind('@'); arroba != std::string_view::npos) {
        autoridad.remove_prefix(arroba + 1);
      }
      hostDireccion = std::string(autoridad);
      destino = fin == std::string_view::npos ? std::string_view{} : destino.substr(fin);
      break;
    }
  }
  const auto q = destino.find('?');
  p.Ruta = std::string(destino.substr(0, q));
  if (p.Ruta.empty()) p.Ruta = "/";
  if (q != std::string_view::npos) p.Consulta = std::string(destino.substr(q + 1));
  bool conHost = false;
  for (const auto& campo : req) {
    std::string nombre(vista(campo.name_string()));
    std::string valor(vista(campo.value()));
    if (igualSinMayusculas(nombre, "Host")) {
      conHost = true;
      if (hostDireccion) valor = *hostDireccion;
    }
    p.Cabeceras.emplace_back(std::move(nombre), std::move(valor));
  }
  if (hostDireccion && !conHost) p.Cabeceras.emplace_back("Host", *hostDireccion);
  return p;
}

// Codificación de transferencia admitida: ninguna, o exactamente "chunked" en HTTP/1.1.
enum class Transferencia { ninguna, trozos, noAdmitida };

Transferencia transferencia(const http::request<http::string_body>& req) {
  const auto n = req.count(http::field::transfer_encoding);
  if (n == 0) return Transferencia::ninguna;
  if (n > 1 || req.version() < 11) return Transferencia::noAdmitida;
  const std::string_view valor = recortar(vista(req[http::field::transfer_encoding]));
  return igualSinMayusculas(valor, "chunked") ? Transferencia::trozos : Transferencia::noAdmitida;
}

}  // namespace

class SesionHTTP;

struct ServidorHTTP::Impl {
  explicit Impl(Ajustes a) : ajustes(a) {}

  Ajustes ajustes;
  asio::io_context ioc{1};
  asio::executor_work_guard<asio::io_context::executor_type> trabajo = asio::make_work_guard(ioc);
  tcp::acceptor aceptador{ioc};
  asio::steady_timer reintento{ioc};
  std::chrono::milliseconds esperaReintento{0};
  int puerto = 0;
  Servicio servicio;
  std::function<void(const std::string&)> alFallar;
  std::thread hiloES;

  // Solo en el hilo de E/S: las conexiones abiertas (la más antigua primero) y el turno de
  // las peticiones pesadas.
  std::list<std::shared_ptr<SesionHTTP>> sesiones;
  std::size_t pesadasEnCurso = 0;
  std::deque<std::weak_ptr<SesionHTTP>> pesadasEnEspera;
  bool cerrando = false;  // apagado en curso: no se acepta ni se mantiene nada

  // Contadores para el apagado y los hilos de los manejadores.
  std::mutex mu;
  std::condition_variable cv;
  std::size_t abiertas = 0;  // copia de sesiones.size() para quien espera el apagado
  struct Manejo {
    std::thread hilo;
    bool terminado = false;
  };
  std::list<Manejo> manejos;
  bool apagado = false;

  void aceptar();
  void alAceptar(tcp::socket socket, const CodigoError& ec);
  void reintentarAceptar(const CodigoError& ec);
  bool liberarOciosa();
  void quitar(std::list<std::shared_ptr<SesionHTTP>>::iterator pos);
  void pedirTurno(const std::shared_ptr<SesionHTTP>& s);
  void devolverTurno();
  // Corre `f` en un hilo propio; false si no se pudo crear el hilo.
  bool lanzar(std::function<void()> f);
  void recogerManejos();
};

// Una conexión. Vive en el hilo de E/S; el manejador corre en otro hilo con su copia de la
// petición y devuelve la respuesta por el io_context.
class SesionHTTP : public std::enable_shared_from_this<SesionHTTP> {
 public:
  enum class Estado { esperando, enTurno, leyendo, atendiendo, escribiendo, descartando, cerrada };

  SesionHTTP(ServidorHTTP::Impl& srv, tcp::socket socket) : srv_(srv), flujo_(std::move(socket)) {}

  std::list<std::shared_ptr<SesionHTTP>>::iterator pos;

  void empezar() { leerCabeceras(); }

  // Esperando una petición o descartando un cuerpo: se puede cerrar sin perder nada (y no
  // se está cerrando ya).
  bool ociosa() const {
    return !liberada_ && (estado_ == Estado::esperando || estado_ == Estado::descartando);
  }
  Estado estado() const { return estado_; }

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
    proteger([&] { leerCuerpo(); });
  }

 private:
  using Metodo = void (SesionHTTP::*)(const CodigoError&);

  // Continuación de una operación asíncrona: el paso siguiente de esta conexión. Un solo tipo
  // para todas las operaciones, así Beast instancia cada una una sola vez.
  struct Paso {
    std::shared_ptr<SesionHTTP> sesion;
    Metodo metodo;
    void operator()(CodigoError ec, std::size_t = 0) const {
      SesionHTTP& s = *sesion;
      s.proteger([&] { (s.*metodo)(ec); });
    }
  };
  Paso paso(Metodo m) { return Paso{shared_from_this(), m}; }

  void cerrarSocket() {
    CodigoError ec;
    flujo_.socket().shutdown(tcp::socket::shutdown_both, ec);
    flujo_.socket().close(ec);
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
      terminar();
    }
  }

  void leerCabeceras() {
    if (srv_.cerrando) return terminar();
    estado_ = Estado::esperando;
    parser_.emplace();
    parser_->header_limit(kLimiteCabeceras);
    // El límite de la ruta se aplica tras conocer la ruta (ver alCabeceras).
    parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
    if (buf_.size() == 0 && buf_.capacity() > kBufferOcioso) buf_.shrink_to_fit();
    // Plazo total para las cabeceras (incluida la espera entre peticiones).
    flujo_.expires_after(srv_.ajustes.PlazoCabeceras);
    http::async_read_header(flujo_, buf_, *parser_, paso(&SesionHTTP::alCabeceras));
  }

  void alCabeceras(const CodigoError& ec) {
    if (ec) {
      // Una petición malformada se contesta y se cierra sin leer lo que quede.
      if (ec == http::error::header_limit) return responderError(431, "431 Request Header Fields Too Large");
      if (esErrorDeFormato(ec)) return responderError(400, "400 Bad Request");
      return cerrar(false);
    }
    auto& req = parser_->get();
    const auto hosts = req.count(http::field::host);
    if (hosts > 1 || (hosts == 0 && req.version() >= 11)) return responderError(400, "400 Bad Request");
    const Transferencia te = transferencia(req);
    if (te == Transferencia::noAdmitida) return responderError(501, "501 Not Implemented");

    pet_ = aPeticion(req);
    head_ = pet_.Metodo == "HEAD";
    version_ = req.version();
    keepAlive_ = req.keep_alive();
    limite_ = srv_.servicio.LimiteCuerpo ? srv_.servicio.LimiteCuerpo(pet_) : 0;
    excedido_ = false;
    if (parser_->is_done()) return atender();
    // Un cuerpo que la ruta no admite (o que pasa del límite) no se lee: el manejador
    // contesta y la conexión se cierra.
    if (limite_ == 0 || (parser_->content_length() && *parser_->content_length() > limite_)) {
      excedido_ = true;
      return atender();
    }
    if (srv_.servicio.Pesada && srv_.servicio.Pesada(pet_)) {
      estado_ = Estado::enTurno;
      srv_.pedirTurno(shared_from_this());
      return;
    }
    leerCuerpo();
  }

  void leerCuerpo() {
    estado_ = Estado::leyendo;
    parser_->body_limit(limite_);
    if (version_ >= 11 && igualSinMayusculas(vista(parser_->get()[http::field::expect]), "100-continue")) {
      flujo_.expires_after(srv_.ajustes.PlazoEscritura);
      asio::async_write(flujo_, asio::buffer(kContinuar.data(), kContinuar.size()), paso(&SesionHTTP::al100));
      return;
    }
    al100({});
  }

  void al100(const CodigoError& ec) {
    if (ec) return cerrar(false);
    // Plazo total para el cuerpo: uno que se para a medias no retiene la conexión.
    flujo_.expires_after(srv_.ajustes.PlazoCuerpo);
    http::async_read(flujo_, buf_, *parser_, paso(&SesionHTTP::alCuerpo));
  }

  void alCuerpo(const CodigoError& ec) {
    if (ec == http::error::body_limit) {
      excedido_ = true;
    } else if (ec) {
      if (esErrorDeFormato(ec)) return responderError(400, "400 Bad Request");
      return cerrar(false);
    }
    atender();
  }

  void atender() {
    estado_ = Estado::atendiendo;
    flujo_.expires_never();  // el manejador no tiene plazo
    pet_.Cuerpo = std::move(parser_->get().body());
    pet_.CuerpoExcedido = excedido_;
    auto self = shared_from_this();
    auto peticion = std::make_shared<Peticion>(std::move(pet_));
    const bool pesada = conTurno_;
    const bool lanzado = srv_.lanzar([self, peticion, pesada]() mutable {
      // Un análisis pesado cede la CPU: /api/hola y el estado siguen contestando enseguida.
      if (pesada) plataforma::bajarPrioridadDelHilo();
      Respuesta r;
      try {
        r = self->srv_.servicio.Atender(*peticion);
      } catch (const std::exception& e) {
        registrar(std::string("servidor: la petición falló por un error interno: ") + e.what());
        r = respuestaTexto(500, "500 Internal Server Error\n");
      }
      peticion.reset();  // el cuerpo se suelta ya, no al escribir la respuesta
      asio::post(self->srv_.ioc, [self, r = std::move(r)]() mutable {
        self->proteger([&] { self->alAtender(std::move(r)); });
      });
    });
    // Sin hilos libres en el sistema: se contesta que no se puede ahora.
    if (!lanzado) alAtender(respuestaTexto(503, "503 Service Unavailable\n"));
  }

  void alAtender(Respuesta r) {
    if (conTurno_) {
      conTurno_ = false;
      srv_.devolverTurno();
    }
    if (cortada_ || !flujo_.socket().is_open()) return terminar();
    mantener_ = keepAlive_ && !excedido_ && !srv_.cerrando;
    escribir(std::move(r), version_, head_, &SesionHTTP::alResponder);
  }

  void alResponder(const CodigoError& ec) {
    if (ec || !mantener_) return cerrar(excedido_ && !ec);
    leerCabeceras();
  }

  // Escribe la respuesta y sigue con `luego`.
  void escribir(Respuesta r, unsigned version, bool sinCuerpo, Metodo luego) {
    estado_ = Estado::escribiendo;
    res_.emplace();
    res_->version(version);
    res_->result(static_cast<unsigned>(r.Estado));
    for (const auto& [nombre, valor] : r.Cabeceras) res_->insert(nombre, valor);
    res_->set(http::field::date, fechaHTTP());
    res_->keep_alive(mantener_);
    res_->body() = std::move(r.Cuerpo);
    res_->prepare_payload();
    sr_.emplace(*res_);
    flujo_.expires_after(srv_.ajustes.PlazoEscritura);
    trasEscribir_ = luego;
    if (sinCuerpo) {
      http::async_write_header(flujo_, *sr_, paso(&SesionHTTP::alEscribir));
    } else {
      http::async_write(flujo_, *sr_, paso(&SesionHTTP::alEscribir));
    }
  }

  void alEscribir(const CodigoError& ec) {
    sr_.reset();
    res_.reset();
    (this->*trasEscribir_)(ec);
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

  void alResponderError(const CodigoError& ec) { cerrar(!ec); }

  // Cierra la conexión. Con `descartar`, quedó cuerpo sin leer: cerrar de golpe haría que el
  // cliente perdiera la respuesta (RST), así que se lee y descarta un momento antes.
  void cerrar(bool descartar) {
    CodigoError ec;
    flujo_.socket().shutdown(tcp::socket::shutdown_send, ec);
    if (!descartar || !flujo_.socket().is_open()) {
      flujo_.socket().close(ec);
      return terminar();
    }
    estado_ = Estado::descartando;
    flujo_.expires_after(kPlazoDescarte);
    descartarResto();
  }

  void descartarResto() { flujo_.async_read_some(asio::buffer(descarte_), paso(&SesionHTTP::alDescartar)); }

  void alDescartar(const CodigoError& ec) {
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
    CodigoError ec;
    flujo_.socket().close(ec);
    srv_.quitar(pos);
  }

  ServidorHTTP::Impl& srv_;
  beast::tcp_stream flujo_;
  beast::flat_buffer buf_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::optional<http::response<http::string_body>> res_;
  std::optional<http::response_serializer<http::string_body>> sr_;
  std::array<char, 16384> descarte_;
  Peticion pet_;
  Estado estado_ = Estado::esperando;
  unsigned version_ = 11;
  bool keepAlive_ = false;
  bool mantener_ = false;          // la conexión sigue tras la respuesta en curso
  Metodo trasEscribir_ = nullptr;  // lo que sigue a la respuesta en curso
  bool head_ = false;
  std::size_t limite_ = 0;
  bool excedido_ = false;
  bool conTurno_ = false;  // tiene uno de los turnos de petición pesada
  bool cortada_ = false;   // el apagado venció: no se escribe nada más
  bool liberada_ = false;  // ya se está cerrando por el tope o por el apagado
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
  // En el tope, una conexión ociosa deja su sitio; si no hay ninguna, se rechaza la nueva.
  if (sesiones.size() >= ajustes.MaxConexiones && !liberarOciosa()) {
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
  // Sin descriptores: una conexión ociosa cede el suyo y se reintenta enseguida; los demás
  // errores pasajeros, con espera creciente.
  if (ec == asio::error::no_descriptors && liberarOciosa()) {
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

bool ServidorHTTP::Impl::liberarOciosa() {
  for (const auto& s : sesiones) {
    if (s->ociosa()) {
      s->cortar(false);
      return true;
    }
  }
  return false;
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
    if (!s || s->estado() != SesionHTTP::Estado::enTurno) continue;  // cerrada mientras esperaba
    ++pesadasEnCurso;
    // Fuera de esta llamada: quien devuelve el turno puede estar a medio terminar.
    asio::post(ioc, [s] { s->conTurno(); });
    return;
  }
}

bool ServidorHTTP::Impl::lanzar(std::function<void()> f) {
  std::lock_guard<std::mutex> l(mu);
  recogerManejos();
  manejos.emplace_back();
  const auto it = std::prev(manejos.end());
  try {
    it->hilo = std::thread([this, it, f = std::move(f)] {
      f();
      {
        std::lock_guard<std::mutex> l2(mu);
        it->terminado = true;
      }
      cv.notify_all();
    });
  } catch (const std::system_error&) {
    manejos.erase(it);
    return false;
  }
  return true;
}

// Une los hilos de manejadores ya terminados. Con `mu` tomado.
void ServidorHTTP::Impl::recogerManejos() {
  for (auto it = manejos.begin(); it != manejos.end();) {
    if (it->terminado) {
      it->hilo.join();
      it = manejos.erase(it);
    } else {
      ++it;
    }
  }
}

ServidorHTTP::ServidorHTTP(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

ServidorHTTP::~ServidorHTTP() {
  apagar(std::chrono::milliseconds(0));
  // Los manejadores que el apagado dejó en marcha terminan aquí; sus respuestas ya no se envían.
  std::list<Impl::Manejo> manejos;
  {
    std::lock_guard<std::mutex> l(impl_->mu);
    manejos = std::move(impl_->manejos);
  }
  for (auto& m : manejos) m.hilo.join();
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
      if (s->estado() == SesionHTTP::Estado::esperando) s->cortar(false);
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
  i->trabajo.reset();
  i->ioc.stop();
  i->hiloES.join();
  l.lock();
  i->recogerManejos();
}

}  // namespace trovak
