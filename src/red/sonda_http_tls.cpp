// La petición de la sonda HTTPS sobre la conexión TLS de la plataforma (Windows: Winsock y
// Schannel) con el analizador y el serializador HTTP/1.1 de Boost.Beast. Las fases, los plazos
// y la clasificación de los fallos son los de la sonda de libcurl: esta solo anota los
// instantes en la traza.
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "comun/tiempo.h"
#include "plataforma/conexion_tls.h"
#include "plataforma/red.h"
#include "red/cliente_http_tls.h"
#include "red/traza_http.h"
#include "red/url_https.h"
#include "trovak/configuracion.h"

namespace trovak {

namespace {

namespace http = boost::beast::http;
using Reloj = std::chrono::steady_clock;
using plataforma::ConexionTLS;
using error_code = boost::system::error_code;

// Error de un paso de la conexión. `motivoPlazo` es el del plazo de fase que acotaba el paso.
Error errorDePaso(const Error& e, const Contexto& ctx, const char* motivoPlazo) {
  if (ctx.terminado()) return errorDeContextoHTTP(ctx);
  if (e.Codigo == CodigoError::plazo)
    return {motivoPlazo != nullptr ? motivoPlazo : kMotivoPlazoPeticion, CodigoError::plazo};
  return e;  // certificado, cerrado o interno: la clase de la conexión vale para la petición
}

// Flujo síncrono de Beast sobre la conexión TLS: cada paso espera a lo sumo hasta el plazo de
// fase en vigor o el fin del contexto de la petición. Anota el instante del primer dato leído.
class FlujoTLS {
 public:
  FlujoTLS(ConexionTLS& c, ContextoPtr ctx) : c_(c), ctx_(std::move(ctx)) {}

  void plazo(Reloj::time_point hasta, const char* motivo) {
    hasta_ = hasta;
    motivo_ = motivo;
  }
  const std::optional<Reloj::time_point>& primerDato() const { return primerDato_; }
  // El fallo de la conexión que cortó el último paso, ya clasificado.
  const std::optional<Error>& fallo() const { return fallo_; }

  template <class Bufers>
  std::size_t read_some(const Bufers& bufers, error_code& ec) {
    ec = {};
    for (auto it = boost::asio::buffer_sequence_begin(bufers); it != boost::asio::buffer_sequence_end(bufers);
         ++it) {
      boost::asio::mutable_buffer b = *it;
      if (b.size() == 0) continue;
      const Resultado<std::size_t> n =
          c_.leer(ctx_, {static_cast<std::uint8_t*>(b.data()), b.size()}, hasta_);
      if (!n.ok()) return cortar(n.error(), ec);
      if (!primerDato_) primerDato_ = Reloj::now();
      return n.valor();
    }
    return 0;
  }
  template <class Bufers>
  std::size_t read_some(const Bufers& bufers) {
    error_code ec;
    const std::size_t n = read_some(bufers, ec);
    if (ec) throw boost::system::system_error(ec);
    return n;
  }

  template <class Bufers>
  std::size_t write_some(const Bufers& bufers, error_code& ec) {
    ec = {};
    std::vector<std::uint8_t> todo;
    for (auto it = boost::asio::buffer_sequence_begin(bufers); it != boost::asio::buffer_sequence_end(bufers);
         ++it) {
      boost::asio::const_buffer b = *it;
      const auto* p = static_cast<const std::uint8_t*>(b.data());
      todo.insert(todo.end(), p, p + b.size());
    }
    const Resultado<> e = c_.escribir(ctx_, todo, hasta_);
    if (!e.ok()) return cortar(e.error(), ec);
    return todo.size();
  }
  template <class Bufers>
  std::size_t write_some(const Bufers& bufers) {
    error_code ec;
    const std::size_t n = write_some(bufers, ec);
    if (ec) throw boost::system::system_error(ec);
    return n;
  }

 private:
  std::size_t cortar(const Error& e, error_code& ec) {
    // El cierre ordenado es el fin del flujo para Beast (un mensaje a medias es su error).
    if (e.Codigo == CodigoError::cerrado) {
      ec = boost::asio::error::eof;
      return 0;
    }
    fallo_ = errorDePaso(e, *ctx_, motivo_);
    ec = boost::asio::error::connection_aborted;
    return 0;
  }

  ConexionTLS& c_;
  ContextoPtr ctx_;
  Reloj::time_point hasta_ = Reloj::time_point::max();
  const char* motivo_ = nullptr;
  std::optional<Reloj::time_point> primerDato_;
  std::optional<Error> fallo_;
};

// Una dirección IPv4 escrita como tal ("a.b.c.d"): no se resuelve.
std::optional<DireccionIP> ipLiteral(const std::string& host) {
  DireccionIP ip;
  std::size_t i = 0;
  for (int parte = 0; parte < 4; ++parte) {
    if (parte > 0) {
      if (i >= host.size() || host[i] != '.') return std::nullopt;
      ++i;
    }
    int v = 0;
    std::size_t cifras = 0;
    while (i < host.size() && host[i] >= '0' && host[i] <= '9' && cifras < 3) {
      v = v * 10 + (host[i] - '0');
      ++i;
      ++cifras;
    }
    if (cifras == 0 || v > 255) return std::nullopt;
    ip.push_back(static_cast<std::uint8_t>(v));
  }
  if (i != host.size()) return std::nullopt;
  return ip;
}

// Abre una conexión nueva: DNS, TCP y TLS, cada fase anotada en la traza. Los plazos son los
// de libcurl: DNS y TCP juntos (marcado), y TLS desde que conecta el TCP.
Resultado<> abrir(const ContextoPtr& ctx, const URLHTTPS& u, const AjustesClienteHTTP& a, trazaHTTPV2& traza,
                  std::unique_ptr<ConexionTLS>& c) {
  const auto marcado = Reloj::now();
  const auto hastaMarcado = marcado + a.PlazoMarcado;
  std::vector<DireccionIP> ips;
  if (auto literal = ipLiteral(u.host)) {
    ips.push_back(*literal);
  } else {
    traza.inicioDNS(marcado);
    const auto r = plataforma::resolverIPv4(ctx->hijoConPlazo(hastaMarcado), u.host);
    const auto fin = Reloj::now();
    traza.finDNS(fin, r && !r->empty());
    if (!r || r->empty()) {
      if (ctx->terminado()) return errorDeContextoHTTP(*ctx);
      if (fin >= hastaMarcado) return Error{kMotivoPlazoMarcado, CodigoError::plazo};
      return Error{"no se pudo resolver el nombre: " + u.host, CodigoError::resolucion};
    }
    ips = *r;
  }
  // Como libcurl: las direcciones por turno hasta que una conecte, dentro del plazo de marcado.
  Resultado<> e = Error{"sin direcciones", CodigoError::interno};
  for (const DireccionIP& ip : ips) {
    c = plataforma::nuevaConexionTLS();
    if (!c) return Error{"el sistema no dio una conexión", CodigoError::interno};
    traza.inicioTCP(Reloj::now());
    e = c->conectarTCP(ctx, ip, u.puerto, hastaMarcado);
    if (e.ok() || e.error().Codigo == CodigoError::plazo || e.error().Codigo == CodigoError::cancelado) break;
  }
  const auto conectado = Reloj::now();
  traza.finTCP(conectado, e.ok());
  if (!e.ok()) return errorDePaso(e.error(), *ctx, kMotivoPlazoMarcado);
  traza.inicioTLS(conectado);
  const std::string_view ca = config::esPrueba ? config::caPruebas : std::string_view();
  e = c->negociarTLS(ctx, u.host, ca, conectado + a.PlazoTLS);
  traza.finTLS(Reloj::now(), e.ok());
  if (!e.ok()) return errorDePaso(e.error(), *ctx, kMotivoPlazoTLS);
  return {};
}

// Lo que se sabe de la respuesta al terminar.
struct Respuesta {
  bool cabecerasCompletas = false;  // llegaron todas las cabeceras de una respuesta final
  std::int64_t estado = 0;
  std::int64_t bytes = 0;  // bytes de cuerpo leídos (y descartados)
  bool limiteAlcanzado = false;
  std::optional<std::uint64_t> declarado;  // Content-Length
  bool reutilizable = false;               // respuesta completa y la conexión sigue abierta
  bool sinDatos = false;                   // falló antes de llegar ningún byte
};

// Escribe la petición y lee la respuesta por la conexión `c` ya obtenida.
Resultado<> pedirPorConexion(const ContextoPtr& ctx, ConexionTLS& c, const URLHTTPS& u,
                             const AjustesClienteHTTP& a, trazaHTTPV2& traza, Respuesta& r) {
  FlujoTLS flujo(c, ctx);
  // La petición: GET sin cuerpo con exactamente estas cabeceras (además de Host).
  http::request<http::empty_body> req{http::verb::get, u.destino, 11};
  req.set(http::field::host, u.puerto == 443 ? u.host : u.host + ":" + std::to_string(u.puerto));
  req.set(http::field::user_agent, "TrovakPulsometrix/2");
  req.set(http::field::accept, "*/*");
  req.set(http::field::accept_encoding, "identity");
  const auto escrito = Reloj::now();
  traza.peticionEscrita(escrito, true);
  flujo.plazo(escrito + a.PlazoCabeceras, kMotivoPlazoCabeceras);
  error_code ec;
  http::write(flujo, req, ec);

  // Cabeceras: las respuestas 1xx se saltan hasta la final.
  boost::beast::flat_buffer buf;
  std::optional<http::response_parser<http::buffer_body>> p;
  for (int i = 0; !ec && i < 8; ++i) {
    p.emplace();
    p->header_limit(100 * 1024);
    p->body_limit(std::numeric_limits<std::uint64_t>::max());
    http::read_header(flujo, buf, *p, ec);
    if (flujo.primerDato()) traza.primerByteRecibido(*flujo.primerDato());
    if (ec || p->get().result_int() >= 200) break;
  }
  r.sinDatos = !flujo.primerDato();
  if (!ec && p && p->is_header_done() && p->get().result_int() >= 200) {
    r.cabecerasCompletas = true;
    r.estado = p->get().result_int();
    if (const auto largo = p->content_length()) r.declarado = *largo;
    // Cuerpo: se cuenta y se descarta; solo lo acota el plazo de la petición.
    flujo.plazo(Reloj::time_point::max(), nullptr);
    char trozo[16384];
    while (!p->is_done()) {
      p->get().body().data = trozo;
      p->get().body().size = sizeof trozo;
      http::read(flujo, buf, *p, ec);
      if (ec == http::error::need_buffer) ec = {};
      const auto leidos = static_cast<std::int64_t>(sizeof trozo - p->get().body().size);
      r.bytes += std::min(leidos, kLimiteCuerpoHTTP - r.bytes);
      if (ec) break;
      if (r.bytes >= kLimiteCuerpoHTTP) {
        r.limiteAlcanzado = true;
        break;
      }
    }
    if (!ec && p->is_done()) {
      r.reutilizable = p->keep_alive();
      return {};
    }
    if (!ec) return {};  // cortado en el límite
  }
  if (flujo.fallo()) return *flujo.fallo();
  if (ctx->terminado()) return errorDeContextoHTTP(*ctx);
  if (ec == http::error::partial_message && r.cabecerasCompletas)
    return Error{"el cuerpo terminó antes de lo declarado", CodigoError::finInesperado};
  if (ec == http::error::end_of_stream || ec == boost::asio::error::eof)
    return Error{"el servidor cerró la conexión sin responder", CodigoError::cerrado};
  return Error{"respuesta HTTP no válida: " + ec.message(), CodigoError::interno};
}

}  // namespace

std::optional<PeticionHTTP> ClienteHTTPTLS::pedir(const ContextoPtr& ctx, const URLHTTPS& u, std::string_view,
                                                  trazaHTTPV2& traza) {
  if (!u.https) return std::nullopt;
  Respuesta r;
  Resultado<> fin;
  {
    std::optional<TurnosHTTP<std::unique_ptr<ConexionTLS>>::Turno> turno = turnos_.tomar(hostPuerto(u), ctx);
    if (!turno) {
      fin = errorSinTurnoHTTP(*ctx);
    } else {
      std::unique_ptr<ConexionTLS> c = turno->tomarOciosa();
      bool reusada = c && c->reutilizable();
      if (!reusada) c.reset();
      // Una conexión guardada que el servidor cerró justo antes de usarla se sustituye por una
      // nueva, como hace libcurl: la muestra deja entonces de tener fases de conexión propias.
      for (int intento = 0; intento < 2; ++intento) {
        if (!reusada) fin = abrir(ctx, u, ajustes_, traza, c);
        if (!fin.ok()) break;
        traza.conexionObtenida(reusada);
        r = Respuesta{};
        fin = pedirPorConexion(ctx, *c, u, ajustes_, traza, r);
        if (!(!fin.ok() && reusada && r.sinDatos && !ctx->terminado())) break;
        reusada = false;
        fin = {};
      }
      if (fin.ok() && r.reutilizable && !r.limiteAlcanzado) turno->guardar(std::move(c));
    }
  }

  PeticionHTTP p;
  p.Fin = std::move(fin);
  p.Leida.CabecerasCompletas = r.cabecerasCompletas;
  p.Leida.Estado = r.estado;
  p.Leida.Bytes = r.bytes;
  if (r.declarado) p.Leida.Declarado = static_cast<std::int64_t>(*r.declarado);
  return p;
}

}  // namespace trovak
