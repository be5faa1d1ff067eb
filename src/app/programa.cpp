#include "app/programa.h"

#include <functional>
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
#include "plataforma/parada.h"
#include "plataforma/proceso.h"

namespace trovak {

namespace {

void mostrarMensaje(std::string_view texto) { plataforma::mostrarMensaje(kNombrePrograma, texto); }

// Un aviso de terminar del sistema (Ctrl+C, SIGTERM, SIGHUP, SIGQUIT; en Windows también el
// cierre de la consola, el fin de sesión y el apagado) lleva a la parada ordenada, que quita el
// archivo de instancia. Un aviso repetido no corta la parada en curso: se la deja terminar.
class EsperaSenales {
 public:
  EsperaSenales(App& app, std::function<void()> ultimoRecurso)
      : espera_(
            std::in_place,
            [this, &app](bool repetido) {
              if (repetido) {
                registrar("señal de terminación recibida; la parada ya está en curso");
                return;
              }
              registrar("señal de terminación recibida; saliendo");
              parada_ = std::jthread([&app] { app.terminar(); });
            },
            std::move(ultimoRecurso), kPlazoApagado + std::chrono::seconds(1)) {}
  // La parada acabó: un aviso del sistema que la esperaba puede dejar terminar el proceso.
  void terminada() { espera_->terminada(); }
  // Primero deja de atender avisos; luego espera a la parada que haya empezado uno.
  ~EsperaSenales() {
    espera_.reset();
    parada_ = {};
  }

 private:
  std::jthread parada_;
  std::optional<plataforma::EsperaParada> espera_;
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

  if (const auto carpeta = carpetaDatos()) {
    configurarLog(plataforma::abrirArchivoRegistro(*carpeta / kArchivoLog, kUmbralRotacionLog));
  }
  registrar(std::string(kNombrePrograma) + " " + std::string(kVersionPrograma) + " iniciando");

  if (op.Desinstalar || op.Reemplaza != 0) {
    mostrarMensaje("El piloto portable no modifica instalaciones anteriores.");
    return 2;
  }
  if (reabrirInstanciaExistente(op.SinVentana)) return 0;
  if (op.Url != urlERP()) {
    mostrarMensaje("Esta versión solo mide destinos públicos predefinidos.");
    return 2;
  }

  AjustesApp ajustes;
  ajustes.Ingreso = ajustesIngresoPrograma(paqueteNavegador);
  const std::unique_ptr<App> app = nuevaApp(std::move(ajustes));
  // El archivo de instancia de este proceso y su contenido, una vez escrito.
  std::optional<std::filesystem::path> archivoInstancia;
  std::string contenido;
  // Solo se quita el archivo si sigue siendo el de esta instancia (otra pudo reemplazarlo).
  const auto quitarInstancia = [&archivoInstancia, &contenido] {
    if (!archivoInstancia) return;
    if (plataforma::leerArchivoPrivado(*archivoInstancia, kLimiteArchivoInstancia) == contenido) {
      std::error_code ec;
      std::filesystem::remove(*archivoInstancia, ec);
    }
  };
  std::optional<EsperaSenales> senales(std::in_place, *app, quitarInstancia);
  auto escucha = ServidorHTTP::escuchar(op.Puerto);
  if (!escucha) {
    mostrarMensaje("No se pudo iniciar el programa: " + escucha.error().Texto);
    return 1;
  }
  const auto servidor = std::move(escucha).valor();
  app->fijarPuerto(servidor->puerto());
  app->fijarToken(tokenAleatorio());

  // El archivo de instancia; si no se puede escribir, una segunda instancia no encontrará esta.
  const Instancia instancia{app->puertoLocal(), app->tokenAcceso(), plataforma::idProceso()};
  if (const auto carpeta = carpetaDatos()) {
    contenido = codificarInstancia(instancia);
    archivoInstancia = *carpeta / kArchivoInstancia;
    plataforma::escribirArchivoPrivado(*archivoInstancia, contenido);
  }

  servidor->servir(app->rutas(), [&app](const std::string& e) {
    registrar("servidor: " + e);
    app->terminar();
  });

  registrar("interfaz en http://127.0.0.1:" + std::to_string(app->puertoLocal()));
  mostrarPagina(op.SinVentana, app->puertoLocal(), app->tokenAcceso(),
                [&app]() -> std::optional<std::string> { return app->codigosPagina().emitir(); });

  std::jthread vigilante([&app] { app->vigilante(); });
  app->senalSalir().esperar();

  // Los avisos del sistema siguen atendidos hasta que el archivo de instancia ya no está.
  servidor->apagar(kPlazoApagado);
  registrar("programa cerrado");
  quitarInstancia();
  senales->terminada();
  vigilante.join();
  app->esperarTareas();
  senales.reset();
  cerrarLog();
  return 0;
}

}  // namespace trovak
