/*
 * Runs the program from start to exit code. The order is options, log, check for a live instance,
 * then App and server, the instance file and the window; after that the main thread waits for the
 * exit signal while the server and the watcher thread work. Signals and server errors both end in
 * App::terminar, so they share one shutdown path. The code is 0 for help, a reopened instance or a
 * normal end, 1 when listening fails and 2 for refused options.
 */
#include "app/programa.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <csignal>
#include <thread>

#include "app/app.h"
#include "app/fijos.h"
#include "app/instancia.h"
#include "app/opciones.h"
#include "app/servidor_http.h"
#include "comun/registro.h"
#include "ingreso/ajustes_ingreso.h"
#include "plataforma/carpetas.h"
#include "plataforma/codigos.h"
#include "plataforma/escritorio.h"
#include "plataforma/proceso.h"

namespace trovak {

namespace {

void mostrarMensaje(std::string_view texto) { plataforma::mostrarMensaje(kNombrePrograma, texto); }

// Ctrl+C o una petición de terminar del sistema llevan a la parada ordenada (se quita el
// archivo de instancia). Una segunda señal ya tiene el efecto por defecto.
class EsperaSenales {
 public:
  explicit EsperaSenales(App& app) : senales_(ioc_, SIGINT, SIGTERM) {
    senales_.async_wait([this, &app](const boost::system::error_code& ec, int) {
      // A cancelled wait also arrives here with an error, and it must not stop the program.
      if (ec) return;
      boost::system::error_code ignorado;
      senales_.clear(ignorado);
      registrar("señal de terminación recibida; saliendo");
      // terminar gets its own thread, so this handler returns at once and does not hold up the
      // signal thread.
      parada_ = std::jthread([&app] { app.terminar(); });
    });
    hilo_ = std::jthread([this] { ioc_.run(); });
  }
  ~EsperaSenales() {
    // The order matters: stop() releases run() even while the wait is pending, then hilo_ is
    // joined, and only then parada_, because the handler on hilo_ may still be assigning it.
    // Assigning an empty jthread joins the old one.
    ioc_.stop();
    hilo_ = {};
    parada_ = {};
  }

 private:
  boost::asio::io_context ioc_{1};
  boost::asio::signal_set senales_;
  std::jthread parada_;
  std::jthread hilo_;
};

}  // namespace

int ejecutarPrograma(int argc, char** argv, std::string_view paqueteNavegador) {
  plataforma::prepararProceso();
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const ResultadoOpciones leidas = analizarOpciones(args, argc > 0 ? argv[0] : "pulsometrix");
  if (leidas.Salida) {
    std::fwrite(leidas.Mensajes.data(), 1, leidas.Mensajes.size(), stderr);
    return *leidas.Salida;
  }
  const Opciones& op = leidas.Opciones;

  // Opened only after the options were read, so help or a bad option creates no data folder.
  // Without a folder the program carries on.
  if (const auto carpeta = carpetaDatos()) {
    configurarLog(plataforma::abrirArchivoRegistro(*carpeta / kArchivoLog, kUmbralRotacionLog));
  }
  registrar(std::string(kNombrePrograma) + " " + std::string(kVersionPrograma) + " iniciando");

  if (op.Desinstalar || op.Reemplaza != 0) {
    mostrarMensaje("El piloto portable no modifica instalaciones anteriores.");
    return 2;
  }
  // Comes before the URL check, so with a live instance its page is reopened even if the URL given
  // would be refused.
  if (reabrirInstanciaExistente(op.SinVentana)) return 0;
  if (op.Url != urlERP()) {
    mostrarMensaje("Esta versión solo mide destinos públicos predefinidos.");
    return 2;
  }

  AjustesApp ajustes;
  ajustes.Ingreso = ajustesIngresoPrograma(paqueteNavegador);
  const std::unique_ptr<App> app = nuevaApp(std::move(ajustes));
  // Declared after app, whose reference it holds, so on an early return it is destroyed first.
  std::optional<EsperaSenales> senales(std::in_place, *app);
  std::string error;
  const auto servidor = ServidorHTTP::escuchar(op.Puerto, error);
  if (!servidor) {
    mostrarMensaje("No se pudo iniciar el programa: " + error);
    return 1;
  }
  // Port and token must be set before the lines below read them back for the instance file and the
  // page address. The port comes from the listening server because op.Puerto may be 0.
  app->fijarPuerto(servidor->puerto());
  app->fijarToken(tokenAleatorio());

  // El archivo de instancia; si no se puede escribir, una segunda instancia no encontrará esta.
  const Instancia instancia{app->puertoLocal(), app->tokenAcceso(), plataforma::idProceso()};
  const std::string contenido = codificarInstancia(instancia);
  std::optional<std::filesystem::path> archivoInstancia;
  if (const auto carpeta = carpetaDatos()) {
    archivoInstancia = *carpeta / kArchivoInstancia;
    plataforma::escribirArchivoPrivado(*archivoInstancia, contenido);
  }

  servidor->servir(app->rutas(), [&app](const std::string& e) {
    registrar("servidor: " + e);
    app->terminar();
  });

  const std::string direccion = direccionPagina(app->puertoLocal(), app->tokenAcceso());
  registrar("interfaz en http://127.0.0.1:" + std::to_string(app->puertoLocal()));
  if (op.SinVentana) {
    imprimirLinea(direccion);
  } else {
    plataforma::abrirVentana(direccion);
  }

  std::jthread vigilante([&app] { app->vigilante(); });
  app->senalSalir().esperar();
  // Waits for a terminar started by a signal to finish, so that thread no longer uses app during
  // the rest of the shutdown.
  senales.reset();

  servidor->apagar(kPlazoApagado);
  registrar("programa cerrado");
  // Solo se quita el archivo si sigue siendo el de esta instancia (otra pudo reemplazarlo).
  if (archivoInstancia) {
    // An unreadable file gives an empty optional, which never equals contenido, so it is left in
    // place.
    if (plataforma::leerArchivoPrivado(*archivoInstancia, kLimiteArchivoInstancia) == contenido) {
      std::error_code ec;
      std::filesystem::remove(*archivoInstancia, ec);
    }
  }
  // The watcher and the tasks are waited for before the log closes, so they end while it is still
  // open.
  vigilante.join();
  app->esperarTareas();
  cerrarLog();
  return 0;
}

}  // namespace trovak
