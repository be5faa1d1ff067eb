// Lector de peticiones HTTP/1.1 sobre el analizador de Beast: arma la Peticion de los
// manejadores directamente desde los bytes recibidos (una sola copia de cada campo) y pone
// límites propios a las cabeceras: el largo de cada línea (nombre y valor), el número de
// campos (trailers de un cuerpo por trozos incluidos) y el bloque entero. Pasar de uno de
// ellos es http::error::header_limit; nada lanza excepciones.
#pragma once

#include <boost/beast/http/basic_parser.hpp>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "app/http_mensajes.h"

namespace trovak {

// Bloque de línea de petición y cabeceras.
inline constexpr std::uint32_t kLimiteBloqueCabeceras = 64 * 1024;
// Nombre y valor de un campo juntos.
inline constexpr std::size_t kLimiteLineaCabecera = 16 * 1024;
// Campos de la petición, más los trailers de un cuerpo por trozos.
inline constexpr std::size_t kMaxCamposCabecera = 100;

class LectorPeticion : public boost::beast::http::basic_parser<true> {
 public:
  using ErrorAsio = boost::beast::error_code;

  LectorPeticion();

  // La petición tal como la ven la guardia y los manejadores. Una forma absoluta
  // ("http://host/camino") toma el host de la dirección y no el de la cabecera Host.
  // Completa tras las cabeceras; el cuerpo se va añadiendo al leerlo.
  Peticion& peticion() { return pet_; }

  unsigned version() const { return version_; }
  std::size_t hosts() const { return hosts_; }
  std::size_t transferencias() const { return transferencias_; }
  const std::string& transferencia() const { return transferencia_; }
  bool esperaContinuar() const { return continuar_; }
  // Bytes de cuerpo ya recibidos.
  std::size_t recibido() const { return pet_.Cuerpo.size(); }

  // Bytes de cuerpo que se leen como mucho; se fija tras las cabeceras, antes del cuerpo.
  void fijarLimiteCuerpo(std::size_t limite);

 private:
  void on_request_impl(boost::beast::http::verb, boost::beast::string_view metodo,
                       boost::beast::string_view destino, int version, ErrorAsio& ec) override;
  void on_response_impl(int, boost::beast::string_view, int, ErrorAsio& ec) override;
  void on_field_impl(boost::beast::http::field campo, boost::beast::string_view nombre,
                     boost::beast::string_view valor, ErrorAsio& ec) override;
  void on_header_impl(ErrorAsio& ec) override;
  void on_body_init_impl(const boost::optional<std::uint64_t>& largo, ErrorAsio& ec) override;
  std::size_t on_body_impl(boost::beast::string_view trozo, ErrorAsio& ec) override;
  void on_chunk_header_impl(std::uint64_t, boost::beast::string_view, ErrorAsio&) override {}
  std::size_t on_chunk_body_impl(std::uint64_t, boost::beast::string_view trozo, ErrorAsio& ec) override;
  void on_finish_impl(ErrorAsio&) override {}

  Peticion pet_;
  std::optional<std::string> hostDireccion_;
  std::size_t limiteCuerpo_ = 0;
  unsigned version_ = 11;
  std::size_t campos_ = 0;
  std::size_t hosts_ = 0;
  std::size_t transferencias_ = 0;
  std::string transferencia_;
  bool continuar_ = false;
};

}  // namespace trovak
