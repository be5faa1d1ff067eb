/*
 * Keeps a second start of the program from running beside a live one. The running instance leaves
 * its port, token and pid in a file; reabrirInstanciaExistente reads it, decodes it and probes
 * that port, since the file alone may be left over from a process that has ended. Only a correct
 * answer leads to the old page being shown again. Any failure on the way returns false, and the
 * caller goes on to start its own instance.
 */
#include "app/instancia.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cstdio>
#include <limits>
#include <nlohmann/json.hpp>

#include "app/fijos.h"
#include "comun/json_escritor.h"
#include "comun/registro.h"
#include "plataforma/carpetas.h"
#include "plataforma/escritorio.h"
#include "trovak/configuracion.h"

namespace trovak {

namespace {

// Folds only ASCII A to Z, so the result does not depend on the locale.
bool igualSinMayusculas(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto m = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (m(a[i]) != m(b[i])) return false;
  }
  return true;
}

bool esHex(std::string_view s) {
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

// Un entero JSON escrito sin fracción ni exponente que cabe en 64 bits con signo.
std::optional<std::int64_t> entero(const nlohmann::ordered_json& v) {
  // The unsigned case must come first because is_number_integer is also true for unsigned values.
  // 9223372036854775808 is one above the signed maximum and gives nullopt instead of turning
  // negative.
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> carpetaDatos() {
  const std::filesystem::path base =
      plataforma::carpetaCacheUsuario().value_or(plataforma::carpetaTemporal());
  std::filesystem::path carpeta = base / kNombreCarpetaDatos;
  if (!plataforma::crearCarpetaPrivada(carpeta)) return std::nullopt;
  return carpeta;
}

std::string codificarInstancia(const Instancia& i) {
  EscritorJSON e;
  e.abrirObjeto();
  e.campo("puerto", i.Puerto);
  e.campo("token", std::string_view(i.Token));
  e.campo("pid", i.Pid);
  e.cerrarObjeto();
  return e.tomar();
}

std::optional<Instancia> decodificarInstancia(std::string_view bytes) {
  if (bytes.size() > kLimiteArchivoInstancia) return std::nullopt;
  // With exceptions turned off, malformed text comes back as a discarded value, which the next
  // line rejects.
  const auto j = nlohmann::ordered_json::parse(bytes, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  // The defaults do the work for absent keys: port 0 and an empty token fail the checks at the
  // end, while an absent pid simply stays 0. Keys that differ only in case reach the same field,
  // and the later one wins: "puerto":1 followed by "PUERTO":2 leaves 2.
  Instancia r;
  // Nombres sin distinguir mayúsculas, null no cambia nada,
  // claves desconocidas se ignoran y un tipo equivocado invalida el archivo.
  for (const auto& [clave, valor] : j.items()) {
    if (valor.is_null()) continue;
    if (igualSinMayusculas(clave, "puerto") || igualSinMayusculas(clave, "pid")) {
      const auto n = entero(valor);
      if (!n) return std::nullopt;
      (igualSinMayusculas(clave, "pid") ? r.Pid : r.Puerto) = *n;
    } else if (igualSinMayusculas(clave, "token")) {
      if (!valor.is_string()) return std::nullopt;
      r.Token = valor.get<std::string>();
    }
  }
  // This range is also what lets reabrirInstanciaExistente narrow the 64-bit port to int without
  // loss.
  if (r.Puerto < 1 || r.Puerto > 65535) return std::nullopt;
  if (r.Token.size() != 36 || !esHex(r.Token)) return std::nullopt;
  return r;
}

bool sondearInstancia(int puerto, const std::string& token) {
  namespace asio = boost::asio;
  namespace beast = boost::beast;
  namespace http = beast::http;
  // The port is cast to unsigned short further down; without this check 65537 would wrap and probe
  // port 1.
  if (puerto < 1 || puerto > 65535) return false;
  asio::io_context io;
  beast::tcp_stream flujo(io);
  // Un solo plazo para todo: conexión, petición y respuesta. HTTP simple al bucle local, sin
  // proxy, una sola conexión que se cierra y sin seguir redirecciones (otra respuesta que 200
  // no es una instancia).
  flujo.expires_after(kPlazoSonda);
  http::request<http::empty_body> peticion{http::verb::get, "/api/hola", 11};
  // Guardia::revisar compares Host byte for byte with this same form, port included.
  peticion.set(http::field::host, "127.0.0.1:" + std::to_string(puerto));
  peticion.set("X-Token", token);
  peticion.set(http::field::connection, "close");
  // Como mucho 19 bytes de cuerpo: basta para saber si son los 18 esperados.
  http::response_parser<http::string_body> respuesta;
  respuesta.body_limit(config::textoHola.size() + 1);
  beast::flat_buffer bufer;
  // Shared by the three handlers below. They capture this and the other locals by reference, which
  // holds because they run inside io.run(), before this function returns.
  beast::error_code fallo;
  const asio::ip::tcp::endpoint destino(asio::ip::address_v4::loopback(),
                                        static_cast<unsigned short>(puerto));
  // Each step starts the next one only on success. After an error nothing more is queued, so
  // io.run() returns with fallo set; an expired deadline arrives the same way, as an error of the
  // pending step.
  flujo.async_connect(destino, [&](beast::error_code ec) {
    if (ec) {
      fallo = ec;
      return;
    }
    http::async_write(flujo, peticion, [&](beast::error_code ec, std::size_t) {
      if (ec) {
        fallo = ec;
        return;
      }
      http::async_read(flujo, bufer, respuesta, [&](beast::error_code ec, std::size_t) { fallo = ec; });
    });
  });
  io.run();
  return !fallo && respuesta.is_done() && respuesta.get().result_int() == 200 &&
         respuesta.get().body() == config::textoHola;
}

std::string direccionPagina(int puerto, std::string_view token) {
  return "http://127.0.0.1:" + std::to_string(puerto) + "/?t=" + std::string(token);
}

void imprimirLinea(std::string_view texto) {
  // Text and newline go out in one write, and the flush makes the line appear at once even when
  // the output is a pipe and therefore buffered.
  std::string linea(texto);
  linea += '\n';
  std::fwrite(linea.data(), 1, linea.size(), stdout);
  std::fflush(stdout);
}

bool reabrirInstanciaExistente(bool sinVentana) {
  const auto carpeta = carpetaDatos();
  if (!carpeta) return false;
  // Un archivo que no es regular (una FIFO, un enlace) se ignora sin esperar.
  const auto bytes = plataforma::leerArchivoPrivado(*carpeta / kArchivoInstancia, kLimiteArchivoInstancia);
  if (!bytes) return false;
  const auto inst = decodificarInstancia(*bytes);
  // The probe runs only for a decoded file, so its port is already within range.
  if (!inst || !sondearInstancia(static_cast<int>(inst->Puerto), inst->Token)) return false;
  registrar("ya hay una instancia abierta (pid " + std::to_string(inst->Pid) + "); se reabre su ventana");
  const std::string direccion = direccionPagina(static_cast<int>(inst->Puerto), inst->Token);
  if (sinVentana) {
    imprimirLinea(direccion);
  } else {
    plataforma::abrirVentana(direccion);
  }
  return true;
}

}  // namespace trovak
