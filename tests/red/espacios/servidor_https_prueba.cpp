// Servidor HTTPS de pruebas (HTTP/1.1, Boost.Beast sobre OpenSSL) que corre dentro del
// espacio de red del servidor. Cada escucha tiene su certificado y su comportamiento:
//   --escucha IP:PUERTO:HOST_DEL_CERTIFICADO:MODO[:MS]
//     normal      responde según la ruta (abajo)
//     lento-tls   espera MS antes de contestar a la negociación TLS
//     mudo        acepta la conexión TCP y nunca lee ni contesta
//     erp-lento   como normal, pero la página del ERP espera MS antes de contestar
//   --certificados DIR   carpeta con HOST.pem y HOST.key
//   --registro ARCHIVO   una línea JSON por petición: host, ruta, cabeceras, ALPN ofrecidos
// Rutas del modo normal: las de los destinos fijos (200 o 204), /estado/404, /estado/301,
// /cuerpo/N (N bytes con Content-Length), /cuerpo-sin-largo/N (N bytes por trozos),
// /corto (declara 1000 bytes y cierra tras 500), /demora/MS (espera MS antes de responder),
// /goteo/MS (declara 1000 bytes y manda uno cada MS).
// Escribe "listo" en la salida estándar cuando todas las escuchas están abiertas.
// Boost 1.74 usa std::exchange sin incluir <utility>.
#include <utility>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "comun/json_escritor.h"

namespace asio = boost::asio;
namespace ssl = asio::ssl;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

struct Escucha {
  std::string ip;
  unsigned short puerto = 0;
  std::string hostCertificado;
  std::string modo;
  int ms = 0;
};

std::mutex muRegistro;
std::string rutaRegistro;

void registrarPeticion(const http::request<http::string_body>& req, const std::vector<std::string>& alpn) {
  if (rutaRegistro.empty()) return;
  trovak::EscritorJSON w;
  w.abrirObjeto();
  w.clave("host");
  w.cadena(std::string(req[http::field::host]));
  w.clave("ruta");
  w.cadena(std::string(req.target()));
  w.clave("cabeceras");
  w.abrirLista();
  for (const auto& c : req) w.cadena(std::string(c.name_string()) + ": " + std::string(c.value()));
  w.cerrarLista();
  w.clave("alpn");
  w.abrirLista();
  for (const auto& p : alpn) w.cadena(p);
  w.cerrarLista();
  w.cerrarObjeto();
  std::lock_guard<std::mutex> l(muRegistro);
  std::ofstream f(rutaRegistro, std::ios::app);
  f << w.texto() << "\n";
}

// Guarda los protocolos ALPN que ofrece el cliente y elige http/1.1 si lo ofrece.
int elegirALPN(SSL*, const unsigned char** salida, unsigned char* largoSalida, const unsigned char* entrada,
               unsigned int largoEntrada, void* datos) {
  auto* ofrecidos = static_cast<std::vector<std::string>*>(datos);
  const unsigned char* elegido = nullptr;
  for (unsigned int i = 0; i < largoEntrada;) {
    const unsigned int n = entrada[i];
    std::string p(reinterpret_cast<const char*>(entrada + i + 1), n);
    if (p == "http/1.1") elegido = entrada + i;
    ofrecidos->push_back(std::move(p));
    i += n + 1;
  }
  if (elegido == nullptr) return SSL_TLSEXT_ERR_NOACK;
  *salida = elegido + 1;
  *largoSalida = *elegido;
  return SSL_TLSEXT_ERR_OK;
}

// Índice propio de datos de SSL (asio ya usa app_data para su verificación).
int indiceALPN() {
  static const int indice = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return indice;
}

bool empieza(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

long numeroTras(std::string_view ruta, std::string_view prefijo) {
  return std::atol(std::string(ruta.substr(prefijo.size())).c_str());
}

using Flujo = ssl::stream<tcp::socket>;

// Responde una petición; devuelve false si la conexión debe cerrarse.
bool responder(Flujo& flujo, const http::request<http::string_body>& req, int msDemoraERP) {
  const std::string ruta(req.target());
  http::response<http::string_body> res{http::status::ok, req.version()};
  res.set(http::field::server, "prueba");
  res.set(http::field::content_type, "text/plain");
  res.keep_alive(req.keep_alive());
  if (ruta == "/v4/web/index.php") {
    if (msDemoraERP > 0) std::this_thread::sleep_for(std::chrono::milliseconds(msDemoraERP));
    res.set(http::field::content_type, "text/html; charset=utf-8");
    res.body() = "<!doctype html><title>ERP</title><p>Entrada del ERP de pruebas</p>";
  } else if (ruta == "/v4/web/css/Nunito.css") {
    res.set(http::field::content_type, "text/css");
    res.body() = "body{font-family:Nunito,sans-serif}";
  } else if (ruta == "/generate_204") {
    res.result(http::status::no_content);
  } else if (ruta == "/favicon.ico") {
    res.set(http::field::content_type, "image/x-icon");
    res.body() = std::string(318, '\x01');
  } else if (ruta == "/estado/404") {
    res.result(http::status::not_found);
    res.body() = "no encontrado";
  } else if (ruta == "/estado/301") {
    res.result(http::status::moved_permanently);
    res.set(http::field::location, "/v4/web/index.php");
  } else if (empieza(ruta, "/cuerpo/")) {
    res.body() = std::string(static_cast<std::size_t>(numeroTras(ruta, "/cuerpo/")), 'x');
  } else if (empieza(ruta, "/cuerpo-sin-largo/")) {
    res.body() = std::string(static_cast<std::size_t>(numeroTras(ruta, "/cuerpo-sin-largo/")), 'x');
    res.chunked(true);
  } else if (ruta == "/corto") {
    const std::string texto =
        "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 1000\r\n\r\n" + std::string(500, 'x');
    asio::write(flujo, asio::buffer(texto));
    boost::system::error_code ec;
    flujo.shutdown(ec);
    return false;
  } else if (empieza(ruta, "/goteo/")) {
    // Declara 1000 bytes y los manda de uno en uno cada MS milisegundos.
    const auto pausa = std::chrono::milliseconds(numeroTras(ruta, "/goteo/"));
    asio::write(flujo, asio::buffer(std::string("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n"
                                                "Content-Length: 1000\r\n\r\n")));
    for (int i = 0; i < 1000; ++i) {
      std::this_thread::sleep_for(pausa);
      asio::write(flujo, asio::buffer("x", 1));
    }
    return false;
  } else if (empieza(ruta, "/demora/")) {
    std::this_thread::sleep_for(std::chrono::milliseconds(numeroTras(ruta, "/demora/")));
    res.body() = "tarde";
  } else {
    res.result(http::status::not_found);
  }
  if (!res.chunked()) res.prepare_payload();
  http::write(flujo, res);
  return res.keep_alive();
}

void atender(tcp::socket socket, std::shared_ptr<ssl::context> ctx, Escucha e) {
  boost::system::error_code ec;
  socket.set_option(tcp::no_delay(true), ec);
  if (e.modo == "lento-tls") std::this_thread::sleep_for(std::chrono::milliseconds(e.ms));
  Flujo flujo(std::move(socket), *ctx);
  std::vector<std::string> alpn;
  SSL_set_ex_data(flujo.native_handle(), indiceALPN(), &alpn);
  flujo.handshake(ssl::stream_base::server, ec);
  if (ec) return;
  boost::beast::flat_buffer buf;
  while (true) {
    http::request<http::string_body> req;
    http::read(flujo, buf, req, ec);
    if (ec) break;
    registrarPeticion(req, alpn);
    try {
      if (!responder(flujo, req, e.modo == "erp-lento" ? e.ms : 0)) break;
    } catch (const std::exception&) {
      break;
    }
  }
  flujo.shutdown(ec);
}

int elegirALPNDeConexion(SSL* s, const unsigned char** salida, unsigned char* largoSalida,
                         const unsigned char* entrada, unsigned int largoEntrada, void*) {
  return elegirALPN(s, salida, largoSalida, entrada, largoEntrada, SSL_get_ex_data(s, indiceALPN()));
}

void escuchar(asio::io_context& io, const Escucha& e, const std::string& dirCert) {
  auto ctx = std::make_shared<ssl::context>(ssl::context::tls_server);
  ctx->use_certificate_chain_file(dirCert + "/" + e.hostCertificado + ".pem");
  ctx->use_private_key_file(dirCert + "/" + e.hostCertificado + ".key", ssl::context::pem);
  SSL_CTX_set_alpn_select_cb(ctx->native_handle(), &elegirALPNDeConexion, nullptr);
  auto aceptor = std::make_shared<tcp::acceptor>(io);
  const tcp::endpoint punto(asio::ip::make_address(e.ip), e.puerto);
  aceptor->open(punto.protocol());
  aceptor->set_option(asio::socket_base::reuse_address(true));
  aceptor->bind(punto);
  aceptor->listen();
  std::thread([aceptor, ctx, e, &io] {
    std::vector<tcp::socket> mudos;  // conexiones que nunca se contestan
    while (true) {
      tcp::socket s(io);
      boost::system::error_code ec;
      aceptor->accept(s, ec);
      if (ec) continue;
      if (e.modo == "mudo") {
        mudos.push_back(std::move(s));
        continue;
      }
      std::thread(atender, std::move(s), ctx, e).detach();
    }
  }).detach();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<Escucha> escuchas;
  std::string dirCert;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string opcion = argv[i];
    const std::string valor = argv[i + 1];
    if (opcion == "--certificados") {
      dirCert = valor;
    } else if (opcion == "--registro") {
      rutaRegistro = valor;
    } else if (opcion == "--escucha") {
      Escucha e;
      std::vector<std::string> partes;
      std::size_t desde = 0;
      for (std::size_t p; (p = valor.find(':', desde)) != std::string::npos; desde = p + 1)
        partes.push_back(valor.substr(desde, p - desde));
      partes.push_back(valor.substr(desde));
      if (partes.size() < 4) {
        std::cerr << "escucha no válida: " << valor << "\n";
        return 2;
      }
      e.ip = partes[0];
      e.puerto = static_cast<unsigned short>(std::stoi(partes[1]));
      e.hostCertificado = partes[2];
      e.modo = partes[3];
      e.ms = partes.size() > 4 ? std::stoi(partes[4]) : 0;
      escuchas.push_back(e);
    }
  }
  asio::io_context io;
  try {
    for (const Escucha& e : escuchas) escuchar(io, e, dirCert);
  } catch (const std::exception& ex) {
    std::cerr << "servidor de pruebas: " << ex.what() << "\n";
    return 1;
  }
  std::cout << "listo" << std::endl;
  // Corre hasta que el banco lo termine.
  while (true) std::this_thread::sleep_for(std::chrono::hours(1));
}
