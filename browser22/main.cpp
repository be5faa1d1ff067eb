// QuelmarBrowser22: el navegador privado que registra un ingreso manual en el ERP y, solo
// si la persona lo autoriza, escribe el informe de vistas como una sola línea en su salida
// estándar. Códigos de salida: 0 cierre normal (con o sin informe), 2 línea de órdenes
// rechazada, vista privada imposible, informe imposible de escribir o error interno.
#include <fcntl.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bucle_glib.h"
#include "cdp/navegador_cdp.h"
#include "cdp/proceso_posix.h"
#include "dialogo_pagina.h"
#include "grabador.h"
#include "navegador_webkit.h"
#include "opciones.h"
#include "piloto.h"
#include "reloj_sistema.h"
#include "trovak/configuracion.h"
#include "ventana_gtk.h"

extern char** environ;

namespace {

using namespace trovak;
using namespace trovak::browser22;

// La salida estándar queda reservada para el informe: se guarda una copia (que los procesos
// hijos no heredan) y los descriptores 1 y 2 pasan a /dev/null, de modo que ni GTK, ni WebKit,
// ni sus procesos auxiliares escriben nada en ellos. Devuelve la copia, o -1.
int apartarSalidas() {
  const int copia = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  const int nulo = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (nulo >= 0) {
    dup2(nulo, STDOUT_FILENO);
    dup2(nulo, STDERR_FILENO);
    close(nulo);
  }
  return copia;
}

bool escribirTodo(int fd, const std::string& texto) {
  std::size_t hecho = 0;
  while (hecho < texto.size()) {
    const ssize_t n = write(fd, texto.data() + hecho, texto.size() - hecho);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    hecho += static_cast<std::size_t>(n);
  }
  return true;
}

// Crea la carpeta del perfil (solo para su dueño) y apunta dentro de ella todo lo que la
// corrida podría escribir: carpetas XDG, temporales; sin caché de sombreadores, ajustes en
// memoria y sin servidor del inspector. Las variables se fijan aunque la carpeta no se
// pueda crear: así nada acaba fuera de ella, y la vista privada no se abre.
bool prepararPerfil(const std::string& perfil) {
  for (const char* v : {"WEBKIT_INSPECTOR_SERVER", "WEBKIT_INSPECTOR_HTTP_SERVER"}) unsetenv(v);
  setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
  setenv("GSETTINGS_BACKEND", "memory", 1);
  setenv("GIO_USE_VFS", "local", 1);
  // La caja de arena de WebKit deja datos de la instancia en XDG_RUNTIME_DIR: también va al
  // perfil. El socket de Wayland se sigue encontrando con su ruta completa.
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  const char* wayland = getenv("WAYLAND_DISPLAY");
  if (runtime != nullptr && wayland != nullptr && wayland[0] != '\0' && wayland[0] != '/')
    setenv("WAYLAND_DISPLAY", (std::string(runtime) + "/" + wayland).c_str(), 1);
  bool listo = mkdir(perfil.c_str(), 0700) == 0;
  const std::pair<const char*, const char*> carpetas[] = {
      {"XDG_CACHE_HOME", "cache"},  {"XDG_CONFIG_HOME", "config"}, {"XDG_DATA_HOME", "datos"},
      {"XDG_STATE_HOME", "estado"}, {"XDG_RUNTIME_DIR", "run"},    {"TMPDIR", "tmp"}};
  for (const auto& [variable, sub] : carpetas) {
    const std::string ruta = perfil + "/" + sub;
    if (listo && mkdir(ruta.c_str(), 0700) != 0) listo = false;
    setenv(variable, ruta.c_str(), 1);
  }
  setenv("TMP", (perfil + "/tmp").c_str(), 1);
  setenv("TEMP", (perfil + "/tmp").c_str(), 1);
  return listo;
}

// Corre una orden corta con el entorno dado y espera su fin; true si salió con 0.
bool correrOrden(std::vector<std::string> orden, const std::map<std::string, std::string>& entorno) {
  cdp::ProcesoPosix p;
  const std::string programa = orden.front();
  orden.erase(orden.begin());
  return p.arrancarYEsperar(programa, orden, entorno, std::chrono::seconds(10)) == 0;
}

// El proceso del navegador del motor de DevTools en Linux. En la compilación de pruebas,
// chromium confía en la CA de pruebas por el almacén NSS de su HOME (dentro del perfil):
// chromium no lee el almacén del sistema que el banco de red sustituye.
class LanzadorPosix : public cdp::Lanzador {
 public:
  std::unique_ptr<cdp::Transporte> arrancar(const std::string& ejecutable,
                                            const std::vector<std::string>& argumentos,
                                            const std::map<std::string, std::string>& entorno) override {
    if constexpr (!config::caPruebas.empty()) {
      const std::string nss = "sql:" + entorno.at("HOME") + "/.pki/nssdb";
      std::filesystem::create_directories(entorno.at("HOME") + "/.pki/nssdb");
      if (!correrOrden({"/usr/bin/certutil", "-d", nss, "-N", "--empty-password"}, entorno) ||
          !correrOrden({"/usr/bin/certutil", "-d", nss, "-A", "-t", "C,,", "-n", "CA de pruebas", "-i",
                        std::string(config::caPruebas)},
                       entorno))
        return nullptr;
    }
    return proceso_.arrancar(ejecutable, argumentos, entorno);
  }
  void terminar(std::chrono::milliseconds plazo) override { proceso_.terminar(plazo); }
  pid_t pid() const { return proceso_.pid(); }

 private:
  cdp::ProcesoPosix proceso_;
};

// El programa de Linux usa WebKitGTK. Solo la compilación de pruebas puede elegir el motor
// de DevTools con chromium (TROVAK_MOTOR_NAVEGADOR_PRUEBA=cdp; el ejecutable en
// TROVAK_CHROMIUM_PRUEBA, si no /usr/bin/chromium), para correr las mismas pruebas con los dos.
std::optional<std::string> chromiumDePrueba() {
  if constexpr (!config::esPrueba) return std::nullopt;
  const char* motor = getenv("TROVAK_MOTOR_NAVEGADOR_PRUEBA");
  if (motor == nullptr || std::string_view(motor) != "cdp") return std::nullopt;
  const char* ruta = getenv("TROVAK_CHROMIUM_PRUEBA");
  return std::string(ruta != nullptr && ruta[0] != '\0' ? ruta : "/usr/bin/chromium");
}

std::map<std::string, std::string> entornoPropio() {
  std::map<std::string, std::string> r;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string_view v(*e);
    const auto igual = v.find('=');
    if (igual != std::string_view::npos && igual > 0)
      r.emplace(std::string(v.substr(0, igual)), std::string(v.substr(igual + 1)));
  }
  return r;
}

// La ventana de control vista por el motor de DevTools, que se queda encima de la ventana
// del navegador que arranca `lanzador`.
cdp::Controlador controladorDe(VentanaGTK& v, const LanzadorPosix& lanzador) {
  cdp::Controlador c;
  c.marco = [&v]() -> std::optional<cdp::Marco> {
    if (v.ventana() == nullptr) return std::nullopt;
    cdp::Marco m;
    gtk_window_get_position(v.ventana(), &m.x, &m.y);
    gtk_window_get_size(v.ventana(), &m.ancho, &m.alto);
    return m;
  };
  c.mover = [&v](int x, int y) {
    if (v.ventana() != nullptr) gtk_window_move(v.ventana(), x, y);
  };
  c.area = [&v]() -> std::optional<cdp::Marco> {
    GdkWindow* w = v.ventana() != nullptr ? gtk_widget_get_window(GTK_WIDGET(v.ventana())) : nullptr;
    GdkMonitor* monitor =
        w != nullptr ? gdk_display_get_monitor_at_window(gdk_window_get_display(w), w) : nullptr;
    if (monitor == nullptr) return std::nullopt;
    GdkRectangle r;
    gdk_monitor_get_workarea(monitor, &r);
    return cdp::Marco{r.x, r.y, r.width, r.height};
  };
  // Los diálogos de la página, en la misma ventana que con WebKit, sobre la de control.
  c.dialogo = [&v](const DialogoPagina& d, std::function<void(bool, std::string)> responder) {
    return mostrarDialogoPagina(v.ventana() != nullptr ? GTK_WIDGET(v.ventana()) : nullptr, d,
                                std::move(responder));
  };
  c.encimaDe = [&v, &lanzador](const cdp::Marco& navegador, bool movida) {
    v.encimaDe(lanzador.pid(), navegador, movida);
  };
  return c;
}

// Ventana, navegador y lógica juntos hasta que la ventana se cierra.
template <class CrearNavegador>
int correr(Recorder recorder, bool conVista, CrearNavegador crear, std::optional<std::string>& informe) {
  RelojSistema reloj;
  VentanaGTK ventana(conVista);
  auto navegador = crear(ventana);
  PilotForm piloto(std::move(recorder), ventana, *navegador, reloj);
  ventana.conectar(piloto);
  navegador->conectar(piloto);
  piloto.Preparar();
  ventana.mostrar();
  gtk_main();
  informe = piloto.AuthorizedJson();
  return piloto.ResultCode();
}

int ejecutar(const Options& opciones, int salida) {
  const bool perfilListo = prepararPerfil(opciones.Profile);
  auto recorder = crearRecorder(opciones.Session, opciones.Link);
  if (!recorder) return 2;
  g_set_prgname("QuelmarBrowser22");
  if (!gtk_init_check(nullptr, nullptr)) return 2;

  int codigo = 2;
  std::optional<std::string> informe;
  if (const auto chromium = chromiumDePrueba()) {
    BucleGLib bucle;
    codigo = correr(
        std::move(*recorder), false,
        [&](VentanaGTK& v) {
          cdp::AjustesNavegadorCDP a;
          a.ejecutable = *chromium;
          a.perfil = opciones.Profile;
          a.perfilListo = perfilListo;
          a.sinCajaDeArena = geteuid() == 0;
          auto lanzador = std::make_unique<LanzadorPosix>();
          a.controlador = controladorDe(v, *lanzador);
          a.bucle = &bucle;
          a.entorno = entornoPropio();
          return std::make_unique<cdp::NavegadorCDP>(std::move(a), std::move(lanzador));
        },
        informe);
  } else {
    codigo = correr(
        std::move(*recorder), true,
        [&](VentanaGTK& v) {
          return std::make_unique<NavegadorWebKit>(v.zonaNavegador(), opciones.Profile, perfilListo);
        },
        informe);
  }
  if (informe && codigo == 0) {
    if (salida < 0 || !escribirTodo(salida, *informe + "\r\n")) return 2;
  }
  return codigo;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::vector<std::string> argumentos(argv + 1, argv + argc);
    const auto opciones = TryParse(argumentos);
    if (!opciones) return 2;
    const int salida = apartarSalidas();
    const int codigo = ejecutar(*opciones, salida);
    if (salida >= 0) close(salida);
    return codigo;
  } catch (...) {
    return 2;
  }
}
