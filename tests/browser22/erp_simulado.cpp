// ERP simulado para las pruebas del navegador privado (HTTPS, HTTP/1.1, Boost.Beast sobre
// OpenSSL), dentro del espacio de red del servidor del banco. Hace el recorrido de un ingreso:
//   GET /v4 → /v4/web/login.php, cuyo propio guion envía el formulario (hace de la persona;
//   el navegador privado nunca escribe ni envía nada) → POST a indexLogin.php →
//   /v4/web/index.php, con cabecera Server-Timing, hoja de estilo, imagen y tres llamadas de
//   vista (XHR y fetch) con demoras fijas del servidor.
// Un clic en la pantalla de inicio (gesto de la persona) intenta lo que el navegador debe
// rechazar: una ventana emergente, la ubicación, una descarga, un enlace a otro host y
// llevar la página entera a una dirección data: o blob:.
//   --certificados DIR  --registro ARCHIVO  --escucha IP:HOST_DEL_CERTIFICADO ...
//   --navegacion redireccion|guion   cómo se pasa de /v4 y del POST a la página siguiente:
//       con 302 y 303, o contestando 200 con una página cuyo guion se va (location.replace
//       desde /v4, location.href tras el POST), como hacen muchas aplicaciones
//   --pagina normal|marcos|corte|dialogos   lo que hace la aplicación por encima del recorrido:
//       marcos: la pantalla de inicio carga un módulo del ERP en un iframe y marcos srcdoc,
//         about:blank, data: y blob: (cada uno pide /v4/web/img/logo.gif?marco=… al cargar)
//       corte: la conexión se corta, sin respuesta, al pedir la pantalla de inicio
//       dialogos: la página de ingreso avisa con alert y pregunta con confirm antes de
//         seguir; solo si la persona acepta se envía el formulario
// Registro: una línea JSON por conexión aceptada ({"conexion": ip}) y por petición
// ({"ip", "metodo", "ruta", "demora_ms", "llegada_us", "respuesta_us"}: cuándo se leyó la
// petición y cuándo sale su respuesta, en µs del reloj monótono del sistema, el mismo en
// todos los espacios de red). Escribe "listo" cuando escucha.
#include <utility>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "comun/json_escritor.h"
#include "erp_simulado.h"

namespace asio = boost::asio;
namespace ssl = asio::ssl;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

// Shared by the thread of each connection, so that two lines of the log cannot interleave.
std::mutex muRegistro;
std::string rutaRegistro;

// Opens, appends and closes the file on every call while holding the lock. The stream is flushed
// when f is destroyed, so a line is already readable by the test once this returns.
void anotar(const std::string& linea) {
  std::lock_guard<std::mutex> l(muRegistro);
  std::ofstream f(rutaRegistro, std::ios::app);
  f << linea << "\n";
}

const char* kPaginaLogin = R"(<!doctype html><html><head><meta charset="utf-8"><title>Ingreso</title></head>
<body><h1>Ingreso al ERP de pruebas</h1>
<form id="f" method="post" action="/v4/web/indexLogin.php?module=Login&amp;controller=Login&amp;function=login">
<input name="usuario" value="prueba"><input name="clave" type="password" value="secreta"></form>
<script>var seguir = true;</script>
%DIALOGOS%
<script>window.addEventListener('load', function () { if (seguir) setTimeout(function () { document.getElementById('f').submit(); }, 300); });</script>
</body></html>)";

// Los diálogos corren mientras se lee la página: su carga no termina hasta que la persona
// contesta.
const char* kDialogosLogin = R"(<script>alert('Su clave vence en 3 días.');
seguir = confirm('Tiene otra sesión abierta. ¿Cerrarla y continuar?');</script>)";

const char* kPaginaEntradaGuion =
    R"(<!doctype html><html><head><meta charset="utf-8"><title>Trovak</title></head>
<body><p>Abriendo…</p><script>window.addEventListener('load', function () { location.replace('/v4/web/login.php'); });</script></body></html>)";

const char* kPaginaTrasLoginGuion =
    R"(<!doctype html><html><head><meta charset="utf-8"><title>Ingresando</title></head>
<body><p>Ingresando…</p><script>location.href = '/v4/web/index.php';</script></body></html>)";

const char* kMarcos =
    R"(<iframe src="/v4/web/index.php?module=Sales&amp;controller=Invoices&amp;function=read" width="200" height="60"></iframe>
<iframe srcdoc="<img src='/v4/web/img/logo.gif?marco=srcdoc'>" width="60" height="60"></iframe>
<iframe src="about:blank" width="20" height="20"></iframe>
<iframe src="data:text/html,%3Cimg%20src%3D%22https%3A%2F%2F%HOST%%2Fv4%2Fweb%2Fimg%2Flogo.gif%3Fmarco%3Ddata%22%3E" width="60" height="60"></iframe>
<iframe id="mblob" width="60" height="60"></iframe>
<script>document.getElementById('mblob').src = URL.createObjectURL(new Blob(
  ['<img src="https://%HOST%/v4/web/img/logo.gif?marco=blob">'], {type: 'text/html'}));</script>)";

const char* kModuloFacturas =
    R"(<!doctype html><html><head><meta charset="utf-8"></head><body>Facturas</body></html>)";

const char* kPaginaInicio = R"(<!doctype html><html><head><meta charset="utf-8"><title>Inicio</title>
<link rel="stylesheet" href="/v4/web/css/estilo.css"></head>
<body style="margin:0"><div id="zona" style="position:fixed;inset:0;background:#dfe9f5;font:24px sans-serif;padding:40px">
<img src="/v4/web/img/logo.gif" width="64" height="64"> Pantalla de inicio del ERP de pruebas
<p id="estado">cargando vistas…</p>%MARCOS%</div>
<a id="descarga" href="/v4/web/descarga.bin" download="d.bin"></a>
<a id="otro" href="https://google.trovak.test/v4/web/index.php"></a>
<script>
function xhr(metodo, url) {
  return new Promise(function (ok) {
    var x = new XMLHttpRequest();
    x.open(metodo, url);
    x.onloadend = function () { ok(x.status); };
    x.send(metodo === 'POST' ? 'a=1' : null);
  });
}
Promise.all([
  xhr('POST', '/v4/web/ajax.php?module=Configuration&controller=Updates&function=update'),
  fetch('/v4/web/ajax.php?module=General&controller=Arranque&function=ejecutar', {method: 'POST', body: 'b=2'})
    .then(function (r) { return r.text(); })
]).then(function () {
  return xhr('GET', '/v4/web/ajax.php?module=Dashboard&controller=Dashboard&function=read');
}).then(function () { document.getElementById('estado').textContent = 'Vistas cargadas.'; });
function avisar(que) { fetch('/v4/web/resultado.php?' + que); }
document.getElementById('zona').addEventListener('click', function () {
  var w = window.open('/v4/web/emergente.php', '_blank');
  avisar('emergente=' + (w ? 'abierta' : 'bloqueada'));
  navigator.geolocation.getCurrentPosition(function () { avisar('ubicacion=concedida'); },
                                           function (e) { avisar('ubicacion=error' + e.code); });
  document.getElementById('descarga').click();
  setTimeout(function () { document.getElementById('otro').click(); }, 500);
  setTimeout(function () { location.href = 'data:text/html,<p>fuera</p>'; }, 700);
  setTimeout(function () { location.href = URL.createObjectURL(new Blob(['<p>fuera</p>'], {type: 'text/html'})); }, 900);
  setTimeout(function () { avisar('sigue=' + encodeURIComponent(location.pathname)); }, 1500);
});
</script></body></html>)";

using Flujo = ssl::stream<tcp::socket>;

std::int64_t microsMonotonos() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Comportamiento elegido en la línea de órdenes.
struct Modo {
  bool porGuion = false;  // --navegacion guion
  std::string pagina = "normal";
  std::string host;  // host del ERP (el del primer --escucha)
};
Modo modo;

std::string reemplazar(std::string texto, const std::string& marca, const std::string& por) {
  for (auto p = texto.find(marca); p != std::string::npos; p = texto.find(marca, p + por.size()))
    texto.replace(p, marca.size(), por);
  return texto;
}

struct Respuesta {
  http::status estado = http::status::ok;
  std::string tipo = "text/plain";
  std::string cuerpo;
  std::vector<std::pair<std::string, std::string>> cabeceras;
  int demoraMs = 0;
  bool cortar = false;  // cerrar la conexión sin responder
};

// Respuesta que lleva a `destino`: una redirección, o una página cuyo guion navega.
void pasarA(Respuesta& r, http::status redireccion, const std::string& destino, const char* paginaGuion) {
  if (modo.porGuion) {
    r.tipo = "text/html; charset=utf-8";
    r.cuerpo = paginaGuion;
  } else {
    r.estado = redireccion;
    r.cabeceras.push_back({"Location", destino});
  }
}

Respuesta responder(const http::request<http::string_body>& req) {
  const std::string ruta(req.target());
  const bool post = req.method() == http::verb::post;
  Respuesta r;
  using trovak::pruebas::kDemoras;
  if (ruta == "/v4") {
    pasarA(r, http::status::found, "/v4/web/login.php", kPaginaEntradaGuion);
  } else if (ruta == "/v4/web/login.php") {
    r.tipo = "text/html; charset=utf-8";
    r.cuerpo = reemplazar(kPaginaLogin, "%DIALOGOS%", modo.pagina == "dialogos" ? kDialogosLogin : "");
  } else if (post && ruta == "/v4/web/indexLogin.php?module=Login&controller=Login&function=login") {
    pasarA(r, http::status::see_other, "/v4/web/index.php", kPaginaTrasLoginGuion);
    r.demoraMs = kDemoras.loginPost;
  } else if (ruta == "/v4/web/index.php") {
    r.tipo = "text/html; charset=utf-8";
    r.cuerpo = reemplazar(kPaginaInicio, "%MARCOS%",
                          modo.pagina == "marcos" ? reemplazar(kMarcos, "%HOST%", modo.host) : "");
    r.cabeceras.push_back({"Server-Timing", "app;dur=30.5, total;dur=42.25"});
    r.demoraMs = kDemoras.inicio;
    r.cortar = modo.pagina == "corte";
  } else if (ruta == "/v4/web/index.php?module=Sales&controller=Invoices&function=read") {
    r.tipo = "text/html; charset=utf-8";
    r.cuerpo = kModuloFacturas;
  } else if (ruta == "/v4/web/css/estilo.css") {
    r.tipo = "text/css";
    r.cuerpo = "h1{color:#234}";
  } else if (ruta.rfind("/v4/web/img/logo.gif", 0) == 0) {
    // GIF de 1×1 píxel.
    static const char kGif[] =
        "GIF89a\x01\0\x01\0\x80\0\0\0\0\0\xff\xff\xff!\xf9\x04\x01\0\0\0\0,\0\0\0\0\x01\0\x01\0\0\x02\x02"
        "D\x01\0;";
    r.tipo = "image/gif";
    r.cuerpo = std::string(kGif, sizeof kGif - 1);
  } else if (post && ruta == "/v4/web/ajax.php?module=Configuration&controller=Updates&function=update") {
    r.demoraMs = kDemoras.actualizar;
    r.cuerpo = "{}";
  } else if (post && ruta == "/v4/web/ajax.php?module=General&controller=Arranque&function=ejecutar") {
    r.demoraMs = kDemoras.arranque;
    r.cuerpo = "{}";
  } else if (ruta == "/v4/web/ajax.php?module=Dashboard&controller=Dashboard&function=read") {
    r.demoraMs = kDemoras.tablero;
    r.cuerpo = "{}";
  } else if (ruta == "/v4/web/descarga.bin") {
    r.tipo = "application/octet-stream";
    r.cabeceras.push_back({"Content-Disposition", "attachment; filename=\"d.bin\""});
    r.cuerpo = std::string(4096, 'd');
  } else if (ruta.rfind("/v4/web/resultado.php", 0) == 0 || ruta == "/v4/web/emergente.php") {
    r.cuerpo = "ok";
  } else {
    r.estado = http::status::not_found;
  }
  return r;
}

void atender(tcp::socket socket, std::shared_ptr<ssl::context> ctx, std::string ip) {
  boost::system::error_code ec;
  socket.set_option(tcp::no_delay(true), ec);
  {
    trovak::EscritorJSON w;
    w.abrirObjeto();
    w.campo("conexion", ip);
    w.cerrarObjeto();
    anotar(w.texto());
  }
  Flujo flujo(std::move(socket), *ctx);
  flujo.handshake(ssl::stream_base::server, ec);
  if (ec) return;
  boost::beast::flat_buffer buf;
  while (true) {
    http::request<http::string_body> req;
    http::read(flujo, buf, req, ec);
    if (ec) break;
    const std::int64_t llegada = microsMonotonos();
    const Respuesta r = responder(req);
    if (r.demoraMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(r.demoraMs));
    trovak::EscritorJSON w;
    w.abrirObjeto();
    w.campo("ip", ip);
    w.campo("metodo", std::string(req.method_string()));
    w.campo("ruta", std::string(req.target()));
    w.campo("demora_ms", r.demoraMs);
    w.campo("llegada_us", llegada);
    w.campo("respuesta_us", microsMonotonos());
    w.cerrarObjeto();
    anotar(w.texto());
    if (r.cortar) {
      flujo.next_layer().shutdown(tcp::socket::shutdown_both, ec);
      flujo.next_layer().close(ec);
      return;
    }
    http::response<http::string_body> res{r.estado, req.version()};
    res.set(http::field::server, "erp-simulado");
    res.set(http::field::content_type, r.tipo);
    res.set(http::field::cache_control, "no-store");
    for (const auto& [k, v] : r.cabeceras) res.set(k, v);
    res.body() = r.cuerpo;
    res.keep_alive(req.keep_alive());
    res.prepare_payload();
    http::write(flujo, res, ec);
    if (ec || !res.keep_alive()) break;
  }
  flujo.shutdown(ec);
}

// Opens, binds and listens on the caller's thread, so a bad certificate or a busy port throws into
// main before "listo" is printed. Just the accept loop moves to another thread. The name cert
// selects the pair cert.pem and cert.key inside dir.
void escuchar(asio::io_context& io, const std::string& ip, const std::string& cert, const std::string& dir) {
  auto ctx = std::make_shared<ssl::context>(ssl::context::tls_server);
  ctx->use_certificate_chain_file(dir + "/" + cert + ".pem");
  ctx->use_private_key_file(dir + "/" + cert + ".key", ssl::context::pem);
  auto aceptor = std::make_shared<tcp::acceptor>(io);
  // The port is fixed, so each simulated host needs its own IP, and that IP decides which
  // certificate is presented. make_address accepts numeric addresses and throws on a host name.
  const tcp::endpoint punto(asio::ip::make_address(ip), 443);
  aceptor->open(punto.protocol());
  // Must precede bind. It lets the server start again while connections of an earlier run are
  // still in TIME_WAIT.
  aceptor->set_option(asio::socket_base::reuse_address(true));
  aceptor->bind(punto);
  aceptor->listen();
  // The shared pointers are copied into the thread, which keeps the acceptor and the context alive
  // after escuchar returns.
  std::thread([aceptor, ctx, ip, &io] {
    while (true) {
      tcp::socket s(io);
      boost::system::error_code ec;
      aceptor->accept(s, ec);
      if (!ec) std::thread(atender, std::move(s), ctx, ip).detach();
    }
  }).detach();
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir;
  std::vector<std::pair<std::string, std::string>> escuchas;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string opcion = argv[i], valor = argv[i + 1];
    if (opcion == "--certificados") dir = valor;
    if (opcion == "--registro") rutaRegistro = valor;
    if (opcion == "--navegacion") modo.porGuion = valor == "guion";
    if (opcion == "--pagina") modo.pagina = valor;
    if (opcion == "--escucha") {
      const auto p = valor.find(':');
      if (p == std::string::npos) return 2;
      escuchas.push_back({valor.substr(0, p), valor.substr(p + 1)});
      if (modo.host.empty()) modo.host = valor.substr(p + 1);
    }
  }
  asio::io_context io;
  try {
    for (const auto& [ip, cert] : escuchas) escuchar(io, ip, cert, dir);
  } catch (const std::exception& e) {
    std::cerr << "erp simulado: " << e.what() << "\n";
    return 1;
  }
  std::cout << "listo" << std::endl;
  while (true) std::this_thread::sleep_for(std::chrono::hours(1));
}
