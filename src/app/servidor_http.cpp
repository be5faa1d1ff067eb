#include "app/servidor_http.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <condition_variable>
#include <limits>
#include <list>
#include <mutex>
#include <optional>
#include <thread>

#include "comun/tiempo.h"
#include "plataforma/proceso.h"

namespace trovak {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using CodigoError = beast::error_code;

namespace {

constexpr std::size_t kLimiteCabeceras = 1 << 20;         // como el límite por defecto de Go
constexpr std::chrono::milliseconds kPlazoDescarte{500};  // cierre tras un cuerpo sin leer
constexpr std::chrono::milliseconds kEsperaMaximaAceptar{1000};
constexpr std::string_view kContinuar = "HTTP/1.1 100 Continue\r\n\r\n";

// Inicia una operación asíncrona y atiende el io_context de la conexión hasta que termina:
// el hilo de la conexión trabaja en estilo secuencial con los plazos de tcp_stream.
template <class Iniciar>
CodigoError correr(asio::io_context& ioc, Iniciar&& iniciar) {
  CodigoError resultado;
  bool hecho = false;
  iniciar([&](CodigoError ec, std::size_t = 0) {
    resultado = ec;
    hecho = true;
  });
  ioc.restart();
  while (!hecho && ioc.run_one() > 0) {
  }
  return resultado;
}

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
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDias[dia], c.dia, kMeses[c.mes - 1],
                c.anio, c.hora, c.minuto, c.segundo);
  return buf;
}

std::string_view vista(beast::string_view v) { return {v.data(), v.size()}; }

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

// La petición tal como la ven la guardia y los manejadores. Una forma absoluta
// ("http://host/camino") toma el host de la dirección, como hace Go.
Peticion aPeticion(const http::request<http::string_body>& req) {
  Peticion p;
  p.metodo = std::string(vista(req.method_string()));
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
  p.ruta = std::string(destino.substr(0, q));
  if (p.ruta.empty()) p.ruta = "/";
  if (q != std::string_view::npos) p.consulta = std::string(destino.substr(q + 1));
  bool conHost = false;
  for (const auto& campo : req) {
    std::string nombre(vista(campo.name_string()));
    std::string valor(vista(campo.value()));
    if (igualSinMayusculas(nombre, "Host")) {
      conHost = true;
      if (hostDireccion) valor = *hostDireccion;
    }
    p.cabeceras.emplace_back(std::move(nombre), std::move(valor));
  }
  if (hostDireccion && !conHost) p.cabeceras.emplace_back("Host", *hostDireccion);
  return p;
}

struct Conexion {
  asio::io_context ioc{1};
  tcp::socket socket{ioc};
  std::optional<beast::tcp_stream> flujo;  // se construye y usa solo en el hilo de la conexión
  std::atomic<bool> esperando{false};      // esperando las cabeceras de una petición
  std::atomic<bool> cortada{false};        // el apagado venció: no se escribe nada más
  bool terminada = false;                  // bajo el mutex del servidor
  std::thread hilo;
};

// Corta la conexión desde otro hilo: la orden se ejecuta en el hilo de la conexión. Con
// `definitivo` tampoco se escribe la respuesta de una petición en curso.
void cortar(Conexion& c, bool definitivo) {
  if (definitivo) c.cortada = true;
  asio::post(c.ioc, [&c] {
    if (!c.flujo) return;
    CodigoError ec;
    c.flujo->socket().shutdown(tcp::socket::shutdown_both, ec);
    c.flujo->cancel();
  });
}

}  // namespace

struct ServidorHTTP::Impl {
  explicit Impl(Ajustes a) : ajustes(a) {}

  Ajustes ajustes;
  asio::io_context iocAceptar{1};
  tcp::acceptor aceptador{iocAceptar};
  asio::steady_timer reintento{iocAceptar};
  std::chrono::milliseconds esperaReintento{0};
  int puerto = 0;
  Servicio servicio;
  std::function<void(const std::string&)> alFallar;
  std::thread hiloAceptar;
  std::atomic<bool> cerrando{false};

  std::mutex mu;  // protege `conexiones`, `terminada` de cada una y `apagado`
  std::condition_variable cv;
  std::list<std::shared_ptr<Conexion>> conexiones;
  bool apagado = false;

  void aceptar();
  void alAceptar(const std::shared_ptr<Conexion>& c, const CodigoError& ec);
  void atenderConexion(Conexion& c);
  void escribirError(Conexion& c, unsigned estado, std::string_view texto);
  CodigoError escribirRespuesta(Conexion& c, Respuesta r, unsigned version, bool sinCuerpo, bool mantener);
  void cerrarConexion(Conexion& c, bool descartar);
};

void ServidorHTTP::Impl::aceptar() {
  auto c = std::make_shared<Conexion>();
  aceptador.async_accept(c->socket, [this, c](const CodigoError& ec) { alAceptar(c, ec); });
}

void ServidorHTTP::Impl::alAceptar(const std::shared_ptr<Conexion>& c, const CodigoError& ec) {
  if (ec == asio::error::operation_aborted || cerrando) return;
  if (ec) {
    if (esErrorTemporalAceptar(ec)) {
      // Como Go: errores pasajeros (p. ej. sin descriptores) se reintentan con espera creciente.
      esperaReintento = esperaReintento.count() == 0 ? std::chrono::milliseconds(5)
                                                     : std::min(esperaReintento * 2, kEsperaMaximaAceptar);
      reintento.expires_after(esperaReintento);
      reintento.async_wait([this](const CodigoError& e) {
        if (!e && !cerrando) aceptar();
      });
      return;
    }
    CodigoError ignorado;
    aceptador.close(ignorado);
    if (alFallar) alFallar("aceptar en 127.0.0.1:" + std::to_string(puerto) + ": " + ec.message());
    return;
  }
  esperaReintento = std::chrono::milliseconds(0);
  plataforma::noHeredar(static_cast<std::intptr_t>(c->socket.native_handle()));
  {
    std::lock_guard<std::mutex> l(mu);
    // Recoge los hilos de las conexiones ya terminadas.
    for (auto it = conexiones.begin(); it != conexiones.end();) {
      if ((*it)->terminada) {
        (*it)->hilo.join();
        it = conexiones.erase(it);
      } else {
        ++it;
      }
    }
    Conexion* cp = c.get();
    conexiones.push_back(c);
    cp->hilo = std::thread([this, cp] {
      atenderConexion(*cp);
      {
        std::lock_guard<std::mutex> l2(mu);
        cp->terminada = true;
      }
      cv.notify_all();
    });
  }
  aceptar();
}

void ServidorHTTP::Impl::atenderConexion(Conexion& c) {
  c.flujo.emplace(std::move(c.socket));
  beast::tcp_stream& flujo = *c.flujo;
  beast::flat_buffer buf;
  bool descartar = false;
  for (;;) {
    http::request_parser<http::string_body> parser;
    parser.header_limit(kLimiteCabeceras);
    // El límite de la ruta se aplica tras conocer la ruta (ver más abajo).
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());
    c.esperando = true;
    if (cerrando) break;
    // Plazo total para las cabeceras (incluida la espera entre peticiones).
    flujo.expires_after(ajustes.plazoCabeceras);
    CodigoError ec =
        correr(c.ioc, [&](auto h) { http::async_read_header(flujo, buf, parser, std::move(h)); });
    c.esperando = false;
    if (ec) {
      // Una petición malformada se contesta y se cierra sin leer lo que quede.
      if (ec == http::error::header_limit) {
        escribirError(c, 431, "431 Request Header Fields Too Large");
        descartar = true;
      } else if (esErrorDeFormato(ec)) {
        escribirError(c, 400, "400 Bad Request");
        descartar = true;
      }
      break;
    }
    flujo.expires_never();  // ningún otro plazo: ni cuerpo, ni manejador, ni escritura
    auto& req = parser.get();
    const auto hosts = req.count(http::field::host);
    if (hosts > 1 || (hosts == 0 && req.version() >= 11)) {
      escribirError(c, 400, "400 Bad Request");
      descartar = true;
      break;
    }
    Peticion p = aPeticion(req);
    const std::size_t limite = servicio.limiteCuerpo(p);
    bool excedido = false;
    if (!parser.is_done()) {
      if (parser.content_length() && *parser.content_length() > limite) {
        excedido = true;  // no se lee nada del cuerpo
      } else {
        parser.body_limit(limite);
        if (req.version() >= 11 && igualSinMayusculas(vista(req[http::field::expect]), "100-continue")) {
          ec = correr(c.ioc, [&](auto h) {
            asio::async_write(flujo, asio::buffer(kContinuar.data(), kContinuar.size()), std::move(h));
          });
          if (ec) break;
        }
        ec = correr(c.ioc, [&](auto h) { http::async_read(flujo, buf, parser, std::move(h)); });
        if (ec == http::error::body_limit) {
          excedido = true;
        } else if (ec) {
          if (esErrorDeFormato(ec)) {
            escribirError(c, 400, "400 Bad Request");
            descartar = true;
          }
          break;
        }
      }
    }
    p.cuerpo = std::move(req.body());
    p.cuerpoExcedido = excedido;
    Respuesta r = servicio.atender(p);
    if (c.cortada) break;
    const bool mantener = req.keep_alive() && !excedido && !cerrando;
    ec = escribirRespuesta(c, std::move(r), req.version(), p.metodo == "HEAD", mantener);
    if (ec || !mantener) {
      descartar = excedido && !ec;
      break;
    }
  }
  cerrarConexion(c, descartar);
}

CodigoError ServidorHTTP::Impl::escribirRespuesta(Conexion& c, Respuesta r, unsigned version, bool sinCuerpo,
                                                  bool mantener) {
  http::response<http::string_body> res;
  res.version(version);
  res.result(static_cast<unsigned>(r.estado));
  for (const auto& [nombre, valor] : r.cabeceras) res.insert(nombre, valor);
  res.set(http::field::date, fechaHTTP());
  res.keep_alive(mantener);
  res.body() = std::move(r.cuerpo);
  res.prepare_payload();
  http::response_serializer<http::string_body> sr{res};
  if (sinCuerpo) {
    return correr(c.ioc, [&](auto h) { http::async_write_header(*c.flujo, sr, std::move(h)); });
  }
  return correr(c.ioc, [&](auto h) { http::async_write(*c.flujo, sr, std::move(h)); });
}

void ServidorHTTP::Impl::escribirError(Conexion& c, unsigned estado, std::string_view texto) {
  Respuesta r;
  r.estado = static_cast<int>(estado);
  r.fijarCabecera("Content-Type", kTipoTexto);
  r.cuerpo = texto;
  escribirRespuesta(c, std::move(r), 11, false, false);
}

void ServidorHTTP::Impl::cerrarConexion(Conexion& c, bool descartar) {
  beast::tcp_stream& flujo = *c.flujo;
  CodigoError ec;
  flujo.socket().shutdown(tcp::socket::shutdown_send, ec);
  if (descartar) {
    // Quedó cuerpo sin leer: cerrar de golpe haría que el cliente perdiera la respuesta
    // (RST). Se lee y descarta un momento antes de cerrar.
    flujo.expires_after(kPlazoDescarte);
    std::array<char, 16384> tmp;
    while (!correr(c.ioc, [&](auto h) { flujo.async_read_some(asio::buffer(tmp), std::move(h)); })) {
    }
  }
  flujo.close();
}

ServidorHTTP::ServidorHTTP(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

ServidorHTTP::~ServidorHTTP() { apagar(std::chrono::milliseconds(0)); }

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
    if (i->apagado || i->hiloAceptar.joinable()) return;
  }
  i->servicio = std::move(servicio);
  i->alFallar = std::move(alFallar);
  i->aceptar();
  i->hiloAceptar = std::thread([i] { i->iocAceptar.run(); });
}

void ServidorHTTP::apagar(std::chrono::milliseconds plazo) {
  Impl* i = impl_.get();
  {
    std::lock_guard<std::mutex> l(i->mu);
    if (i->apagado) return;
    i->apagado = true;
  }
  i->cerrando = true;
  const auto limite = std::chrono::steady_clock::now() + plazo;
  if (i->hiloAceptar.joinable()) {
    asio::post(i->iocAceptar, [i] {
      CodigoError ec;
      i->aceptador.close(ec);
      i->reintento.cancel();
    });
    i->hiloAceptar.join();
  } else {
    CodigoError ec;
    i->aceptador.close(ec);
  }
  std::unique_lock<std::mutex> l(i->mu);
  // Las conexiones que esperan una petición se cierran ya; las demás terminan la suya.
  for (auto& c : i->conexiones) {
    if (!c->terminada && c->esperando) cortar(*c, false);
  }
  i->cv.wait_until(l, limite, [i] {
    return std::all_of(i->conexiones.begin(), i->conexiones.end(),
                       [](const auto& c) { return c->terminada; });
  });
  for (auto& c : i->conexiones) {
    if (!c->terminada) cortar(*c, true);
  }
  auto lista = std::move(i->conexiones);
  i->conexiones.clear();
  l.unlock();
  for (auto& c : lista) {
    if (c->hilo.joinable()) c->hilo.join();
  }
}

}  // namespace trovak
