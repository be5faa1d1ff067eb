// Una conexión del servidor HTTP. Vive en el hilo de E/S; el manejador corre en el grupo de
// hilos con su copia de la petición y devuelve la respuesta por el io_context.
#pragma once

#include <array>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/beast/http/string_body.hpp>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "app/estado_sesion.h"
#include "app/lector_peticion.h"
#include "app/servidor_impl.h"
#include "app/turnos_pesadas.h"

namespace trovak {

class SesionHTTP : public std::enable_shared_from_this<SesionHTTP>, public AspiranteTurno {
 public:
  using Reloj = std::chrono::steady_clock;

  SesionHTTP(ServidorHTTP::Impl& srv, boost::asio::ip::tcp::socket socket);

  SesionesHTTP::iterator pos;

  void empezar() { leerPeticion(); }

  const EstadoSesion& estado() const { return estado_; }
  // Si la conexión puede ceder su sitio (EstadoSesion::candidata).
  std::optional<std::pair<int, Reloj::time_point>> candidata(Reloj::time_point ahora) const {
    return estado_.candidata(ahora, srv_.ajustes.SinAvance);
  }

  // Cierra la conexión; con `definitivo`, tampoco se escribe la respuesta de una petición en
  // curso.
  void cortar(bool definitivo);

  bool esperaTurno() const override { return estado_.es<EstadoSesion::EnTurno>(); }
  // El turno de petición pesada llegó; si la conexión ya no lo espera, se suelta.
  void conTurno(TurnoPesada turno) override;

  // Una operación pendiente se destruyó sin llamarse: algo lanzó dentro de ella. La conexión
  // no puede seguir y se cierra.
  void abandonada();

 private:
  using Metodo = void (SesionHTTP::*)(const ErrorAsio&, std::size_t);
  struct Testigo;
  struct Paso;
  Paso paso(Metodo m);

  // Lo que se sabe de la petición en curso tras sus cabeceras.
  struct DatosPeticion {
    unsigned version = 11;
    bool keepAlive = false;
    bool head = false;
    std::size_t bytesCabeceras = 0;  // ya consumidos por el analizador
    std::size_t limite = 0;          // del cuerpo
    bool excedido = false;           // el cuerpo no se lee o pasa del límite
  };

  void cerrarSocket();
  template <class F>
  void proteger(F&& f);
  void leerPeticion();
  void leerMas();
  void alLeer(const ErrorAsio& ec, std::size_t n);
  void analizar();
  void alErrorLectura(const ErrorAsio& ec);
  void alCabeceras();
  void alVencerTurno(const ErrorAsio& ec, std::size_t);
  void leerCuerpo(std::optional<TurnoPesada> turno);
  void al100(const ErrorAsio& ec, std::size_t);
  void atender();
  Respuesta atenderAqui(const Peticion& p) const;
  void alAtender(Respuesta r);
  void alResponder(const ErrorAsio& ec, std::size_t);
  void escribir(Respuesta r, unsigned version, bool sinCuerpo, EstadoSesion::Tras tras);
  void alEscribir(const ErrorAsio& ec, std::size_t n);
  void responderError(int estado, std::string_view texto);
  void cerrar(bool descartar);
  void descartarResto();
  void alDescartar(const ErrorAsio& ec, std::size_t);
  void terminar();

  ServidorHTTP::Impl& srv_;
  boost::beast::tcp_stream flujo_;
  boost::asio::steady_timer turno_;  // plazo de la espera por un turno de petición pesada
  boost::beast::flat_buffer buf_;
  std::optional<LectorPeticion> lector_;
  std::optional<boost::beast::http::response<boost::beast::http::string_body>> res_;
  std::optional<boost::beast::http::response_serializer<boost::beast::http::string_body>> sr_;
  std::array<char, 16384> descarte_;
  EstadoSesion estado_{Reloj::now()};
  DatosPeticion pet_;
  Reloj::time_point inicioCuerpo_;    // comienzo de la lectura del cuerpo
  Reloj::duration escritoEnSerie_{};  // escribiendo respuestas encadenadas
};

}  // namespace trovak
