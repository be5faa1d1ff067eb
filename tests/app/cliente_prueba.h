// Cliente HTTP/1.1 mínimo para las pruebas (solo 127.0.0.1): envía bytes tal cual y lee
// respuestas con un plazo, para poder probar también peticiones malformadas o lentas.
#pragma once

#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../apoyo/sistema_prueba.h"

namespace trovak::prueba {

struct RespuestaHTTP {
  int estado = 0;
  std::vector<std::pair<std::string, std::string>> cabeceras;  // en el orden recibido
  std::string cuerpo;

  std::string cabecera(const std::string& nombre) const {
    for (const auto& [n, v] : cabeceras) {
      if (boost::beast::iequals(n, nombre)) return v;
    }
    return {};
  }
  bool tiene(const std::string& nombre) const {
    for (const auto& c : cabeceras) {
      if (boost::beast::iequals(c.first, nombre)) return true;
    }
    return false;
  }
};

class ConexionHTTP {
 public:
  // Con `bufferRecepcion`, el búfer de recepción del socket y sus segmentos se achican antes de
  // conectar (la ventana que se anuncia al servidor queda pequeña, como la de un lector lento).
  explicit ConexionHTTP(int puerto, int bufferRecepcion = 0) : flujo_(ioc_) {
    boost::beast::error_code ec;
    if (bufferRecepcion > 0) {
      flujo_.socket().open(boost::asio::ip::tcp::v4(), ec);
      flujo_.socket().set_option(boost::asio::socket_base::receive_buffer_size(bufferRecepcion), ec);
      achicarSegmentos(static_cast<std::intptr_t>(flujo_.socket().native_handle()));
    }
    flujo_.socket().connect(
        {boost::asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(puerto)}, ec);
    conectada_ = !ec;
  }

  bool conectada() const { return conectada_; }

  // Escribe con la llamada del sistema, sin tocar el estado del socket de Asio: otro hilo puede
  // enviar mientras este espera la respuesta o el cierre.
  bool enviar(std::string_view bytes) {
    return enviarPorSocket(static_cast<std::intptr_t>(flujo_.socket().native_handle()), bytes);
  }

  // Lee una respuesta completa; nullopt si la conexión se cerró o venció el plazo.
  std::optional<RespuestaHTTP> leer(bool deHead = false,
                                    std::chrono::milliseconds plazo = std::chrono::seconds(10)) {
    boost::beast::http::response_parser<boost::beast::http::string_body> parser;
    parser.body_limit(64u << 20);
    parser.skip(deHead);
    flujo_.expires_after(plazo);
    boost::beast::error_code resultado;
    bool hecho = false;
    boost::beast::http::async_read(flujo_, buf_, parser, [&](boost::beast::error_code ec, std::size_t) {
      resultado = ec;
      hecho = true;
    });
    correr(hecho);
    if (resultado) return std::nullopt;
    RespuestaHTTP r;
    const auto& m = parser.get();
    r.estado = static_cast<int>(m.result_int());
    for (const auto& c : m) r.cabeceras.emplace_back(std::string(c.name_string()), std::string(c.value()));
    r.cuerpo = m.body();
    return r;
  }

  // Espera a que el servidor cierre la conexión; devuelve cuánto tardó, o nullopt si no
  // la cerró dentro del plazo (los bytes que lleguen se descartan; `recibidos` los cuenta).
  std::optional<std::chrono::milliseconds> esperarCierre(std::chrono::milliseconds plazo,
                                                         std::size_t* recibidos = nullptr) {
    const auto inicio = std::chrono::steady_clock::now();
    flujo_.expires_after(plazo);
    for (;;) {
      char tmp[65536];
      boost::beast::error_code resultado;
      bool hecho = false;
      flujo_.async_read_some(boost::asio::buffer(tmp), [&](boost::beast::error_code ec, std::size_t n) {
        resultado = ec;
        hecho = true;
        if (recibidos) *recibidos += n;
      });
      correr(hecho);
      if (resultado == boost::beast::error::timeout) return std::nullopt;
      if (resultado) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                     inicio);
      }
    }
  }

  // Lee hasta `n` bytes de lo que llegue (los descarta); 0 si la conexión se cerró o venció
  // el plazo.
  std::size_t leerAlgo(std::size_t n, std::chrono::milliseconds plazo) {
    std::string tmp(n, '\0');
    flujo_.expires_after(plazo);
    std::size_t leidos = 0;
    bool hecho = false;
    flujo_.async_read_some(boost::asio::buffer(tmp), [&](boost::beast::error_code ec, std::size_t k) {
      leidos = ec ? 0 : k;
      hecho = true;
    });
    correr(hecho);
    return leidos;
  }

  // Bytes ya recibidos y no consumidos por `leer`.
  std::size_t pendientes() const { return buf_.size(); }

  // Bytes que han llegado y nadie ha leído (sin esperar ni tocar la conexión).
  std::size_t disponibles() {
    boost::beast::error_code ec;
    return buf_.size() + flujo_.socket().available(ec);
  }

 private:
  void correr(bool& hecho) {
    ioc_.restart();
    while (!hecho && ioc_.run_one() > 0) {
    }
  }

  boost::asio::io_context ioc_;
  boost::beast::tcp_stream flujo_;
  boost::beast::flat_buffer buf_;
  bool conectada_ = false;
};

// Envía `byte` por cada conexión cada 100 ms en un hilo propio, hasta destruirse: cuerpos o
// cabeceras que gotean.
class Goteo {
 public:
  Goteo(std::vector<std::unique_ptr<ConexionHTTP>>& conexiones, std::string byte)
      : hilo_([this, &conexiones, byte = std::move(byte)] {
          while (!parar_) {
            for (auto& c : conexiones) c->enviar(byte);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
          }
        }) {}
  ~Goteo() {
    parar_ = true;
    hilo_.join();
  }
  Goteo(const Goteo&) = delete;
  Goteo& operator=(const Goteo&) = delete;

 private:
  std::atomic<bool> parar_{false};
  std::thread hilo_;
};

// Una petición en una conexión nueva. Sin "Host" entre `cabeceras` se envía
// "127.0.0.1:<puerto>"; siempre con Connection: close.
inline std::optional<RespuestaHTTP> pedir(
    int puerto, const std::string& metodo, const std::string& destino,
    const std::vector<std::pair<std::string, std::string>>& cabeceras = {}, const std::string& cuerpo = "") {
  std::string m = metodo + " " + destino + " HTTP/1.1\r\n";
  bool conHost = false;
  for (const auto& [n, v] : cabeceras) {
    if (boost::beast::iequals(n, "Host")) conHost = true;
    m += n + ": " + v + "\r\n";
  }
  if (!conHost) m += "Host: 127.0.0.1:" + std::to_string(puerto) + "\r\n";
  if (!cuerpo.empty() || metodo == "POST") m += "Content-Length: " + std::to_string(cuerpo.size()) + "\r\n";
  m += "Connection: close\r\n\r\n" + cuerpo;
  ConexionHTTP c(puerto);
  if (!c.conectada() || !c.enviar(m)) return std::nullopt;
  return c.leer(metodo == "HEAD");
}

}  // namespace trovak::prueba
