/*
 * Formats the response date and makes decisions that need only one request or response, which
 * SesionHTTP turns into error replies, closes or kept connections.
 */
#include "app/servidor_mensajes.h"

#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>
#include <cstdint>
#include <cstdio>

#include "app/lector_peticion.h"
#include "comun/tiempo.h"

namespace trovak {

namespace beast = boost::beast;
namespace http = beast::http;

std::string fechaHTTP() {
  // Starts at Thursday because day 0, 1 January 1970, was one.
  static constexpr const char* kDias[] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};
  static constexpr const char* kMeses[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const Tiempo t = ahoraUTC();
  const FechaCivil c = civilUTC(t);
  std::int64_t dias = t.segundos / 86400;
  // Division truncates toward zero, so earlier times need rounding down: -1 s gives day -1, then
  // index 6, Wed.
  if (t.segundos % 86400 < 0) --dias;
  const auto dia = static_cast<std::size_t>(((dias % 7) + 7) % 7);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDias[dia], c.Dia, kMeses[c.Mes - 1],
                c.Anio, c.Hora, c.Minuto, c.Segundo);
  return buf;
}

bool igualSinMayusculasASCII(std::string_view a, std::string_view b) {
  return beast::iequals(beast::string_view(a.data(), a.size()), beast::string_view(b.data(), b.size()));
}

bool esErrorDeFormato(const boost::system::error_code& ec) {
  static const auto& categoria = http::make_error_code(http::error::bad_method).category();
  // Size limits share this category, so alErrorLectura tests header_limit first; otherwise its 431
  // would become a 400.
  return ec.category() == categoria && ec != http::error::end_of_stream && ec != http::error::partial_message;
}

Transferencia transferencia(const LectorPeticion& l) {
  if (l.transferencias() == 0) return Transferencia::ninguna;
  // A repeated field, even chunked twice, or one below HTTP/1.1 gets a 501 from alCabeceras.
  if (l.transferencias() > 1 || l.version() < 11) return Transferencia::noAdmitida;
  return igualSinMayusculasASCII(l.transferencia(), "chunked") ? Transferencia::trozos
                                                               : Transferencia::noAdmitida;
}

// alAtender asks this before escribir drops the handler's Connection field.
bool pideCierre(const Respuesta& r) { return igualSinMayusculasASCII(r.cabecera("Connection"), "close"); }

}  // namespace trovak
