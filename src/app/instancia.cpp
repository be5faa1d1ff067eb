#include "app/instancia.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cstdio>

#include "app/fijos.h"
#include "comun/descripcion_json.h"
#include "comun/registro.h"
#include "plataforma/carpetas.h"
#include "plataforma/escritorio.h"
#include "red/decodificar.h"
#include "trovak/configuracion.h"

namespace trovak {

namespace {

bool esHex(std::string_view s) {
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

// Respuesta de POST /api/codigo: {"codigo":"…"}.
struct RespuestaCodigo {
  std::string Codigo;
};

void describir(auto& v, RegistroDe<RespuestaCodigo> auto& r) { v("codigo", r.Codigo); }

// Lee un documento JSON entero en `destino`, saltando las claves que no son del registro.
template <class T>
bool leerIgnorandoDesconocidas(std::string_view texto, T& destino) {
  return documentoCompleto(leerDocumentoJSON(texto, destino, ClavesDesconocidas::ignorar));
}

}  // namespace

std::optional<std::filesystem::path> carpetaDatos() {
  const std::filesystem::path base =
      plataforma::carpetaCacheUsuario().value_or(plataforma::carpetaTemporal());
  std::filesystem::path carpeta = base / kNombreCarpetaDatos;
  if (!plataforma::crearCarpetaPrivada(carpeta)) return std::nullopt;
  return carpeta;
}

std::string codificarInstancia(const Instancia& i) { return textoJSON(i); }

std::optional<Instancia> decodificarInstancia(std::string_view bytes) {
  if (bytes.size() > kLimiteArchivoInstancia) return std::nullopt;
  // Un archivo guardado con un editor puede empezar con la marca de orden de bytes de UTF-8.
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  Instancia r;
  if (!leerIgnorandoDesconocidas(bytes, r)) return std::nullopt;
  if (r.Puerto < 1 || r.Puerto > 65535) return std::nullopt;
  if (r.Token.size() != 36 || !esHex(r.Token)) return std::nullopt;
  return r;
}

namespace {

// Una petición sin cuerpo a 127.0.0.1:`puerto` con X-Token: estado y cuerpo (a lo sumo
// `limite` bytes), o nullopt ante cualquier fallo. Un solo plazo para todo (conexión,
// petición y respuesta); HTTP simple al bucle local, sin proxy, una sola conexión que se
// cierra y sin seguir redirecciones.
std::optional<std::pair<int, std::string>> pedirLocal(int puerto, boost::beast::http::verb verbo,
                                                      const char* ruta, const std::string& token,
                                                      std::size_t limite) {
  namespace asio = boost::asio;
  namespace beast = boost::beast;
  namespace http = beast::http;
  if (puerto < 1 || puerto > 65535) return std::nullopt;
  asio::io_context io;
  beast::tcp_stream flujo(io);
  flujo.expires_after(kPlazoSonda);
  http::request<http::empty_body> peticion{verbo, ruta, 11};
  peticion.set(http::field::host, "127.0.0.1:" + std::to_string(puerto));
  peticion.set("X-Token", token);
  peticion.set(http::field::connection, "close");
  if (verbo == http::verb::post) peticion.content_length(0);
  http::response_parser<http::string_body> respuesta;
  respuesta.body_limit(limite);
  beast::flat_buffer bufer;
  beast::error_code fallo;
  const asio::ip::tcp::endpoint destino(asio::ip::address_v4::loopback(),
                                        static_cast<unsigned short>(puerto));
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
  if (fallo || !respuesta.is_done()) return std::nullopt;
  return std::pair{static_cast<int>(respuesta.get().result_int()), std::move(respuesta.get().body())};
}

}  // namespace

bool sondearInstancia(int puerto, const std::string& token) {
  // Como mucho 19 bytes de cuerpo: basta para saber si son los 18 esperados.
  const auto r =
      pedirLocal(puerto, boost::beast::http::verb::get, "/api/hola", token, config::textoHola.size() + 1);
  return r && r->first == 200 && r->second == config::textoHola;
}

std::optional<std::string> pedirCodigo(int puerto, const std::string& token) {
  const auto r = pedirLocal(puerto, boost::beast::http::verb::post, "/api/codigo", token, 256);
  if (!r || r->first != 200) return std::nullopt;
  RespuestaCodigo respuesta;
  if (!leerIgnorandoDesconocidas(r->second, respuesta)) return std::nullopt;
  if (respuesta.Codigo.size() != 32 || !esHex(respuesta.Codigo)) return std::nullopt;
  return std::move(respuesta.Codigo);
}

std::optional<std::string> motivoDesconfianza(const plataforma::DuenoEscucha& d) {
  if (!d.Vivo) return "su proceso ya no existe";
  if (!d.MismoUsuario) return "su proceso es de otro usuario";
  if (!d.MismoPrograma) return "su proceso es otro programa";
  if (!d.TieneEscucha) return "su proceso no escucha en ese puerto";
  return std::nullopt;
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

std::string direccionCodigo(int puerto, std::string_view codigo) {
  return "http://127.0.0.1:" + std::to_string(puerto) + "/?c=" + std::string(codigo);
}

void mostrarPagina(bool sinVentana, int puerto, std::string_view token,
                   const std::function<std::optional<std::string>()>& codigo) {
  if (sinVentana) {
    imprimirLinea(direccionPagina(puerto, token));
    return;
  }
  std::optional<std::string> motivo = plataforma::motivoSinVentana();
  if (!motivo) {
    if (const auto c = codigo()) {
      if (plataforma::abrirVentana(direccionCodigo(puerto, *c))) return;
      motivo = "ningún navegador llegó a arrancar";
    } else {
      motivo = "la instancia no dio un código para la ventana";
    }
  }
  registrar("no se puede abrir una ventana: " + *motivo +
            "; la dirección de la página va a la salida estándar");
  imprimirLinea(direccionPagina(puerto, token));
}

bool reabrirInstanciaExistente(bool sinVentana) {
  const auto carpeta = carpetaDatos();
  if (!carpeta) return false;
  // Un archivo que no es regular (una FIFO, un enlace) se ignora sin esperar.
  const auto bytes = plataforma::leerArchivoPrivado(*carpeta / kArchivoInstancia, kLimiteArchivoInstancia);
  if (!bytes) return false;
  const auto inst = decodificarInstancia(*bytes);
  if (!inst) return false;
  const int puerto = static_cast<int>(inst->Puerto);
  // Antes de mandar el token a ese puerto: el proceso del archivo vive, es este programa con
  // este usuario y es dueño de la escucha (si no, otro pudo ocupar el puerto que quedó libre).
  if (const auto motivo = motivoDesconfianza(plataforma::revisarDuenoEscucha(inst->Pid, puerto))) {
    registrar("el archivo de instancia no es de una instancia abierta (" + *motivo +
              "); se inicia una nueva");
    return false;
  }
  if (!sondearInstancia(puerto, inst->Token)) return false;
  registrar("ya hay una instancia abierta (pid " + std::to_string(inst->Pid) + "); se reabre su ventana");
  mostrarPagina(sinVentana, puerto, inst->Token, [&] { return pedirCodigo(puerto, inst->Token); });
  return true;
}

}  // namespace trovak
