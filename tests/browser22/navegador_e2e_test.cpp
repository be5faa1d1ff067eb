// Pruebas de extremo a extremo del navegador privado: la ventana real bajo Xvfb, dentro de
// un banco de red creado por la prueba (tests/red/espacios), contra el ERP simulado por
// HTTPS en erp.trovak.test. La prueba pulsa los botones y contesta la pregunta y los
// diálogos de la página con el teclado de X (xdotool, Alt + la letra subrayada) como lo
// haría una persona.
//
// Los escenarios de la aplicación (navegaciones por guion, marcos, una carga cortada,
// diálogos) son una tabla que corre contra cada motor del navegador de `kMotores`, y solo
// miran el informe que el navegador imprime y lo que el ERP recibió.
//
// Todo corre en el espacio del cliente: Xvfb (sin TCP), un bus de sesión D-Bus, xdotool y el
// navegador con el entorno cerrado del lanzador. La confianza en la CA de pruebas solo existe
// en ese espacio: `ip netns exec` monta /etc/netns/CLIENTE/ssl sobre /etc/ssl, con la CA de
// pruebas como único almacén del sistema. El ejecutable no tiene ninguna puerta de confianza.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "arbol_procesos.h"
#include "banco_red.h"
#include "erp_simulado.h"
#include "escritorio_banco.h"
#include "ingreso/lector_json.h"
#include "ingreso/reporte_vistas.h"
#include "ingreso/validacion_vistas.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace trovak::pruebas {
namespace {

using Reloj = std::chrono::steady_clock;
constexpr const char* kSesion = "0123456789abcdef01234567";
constexpr const char* kTitulo = "^Trovak · Medición de ingreso$";
constexpr const char* kTituloPregunta = "^Guardar resultado$";

// El navegador corriendo en el espacio del cliente, con su salida estándar recogida por un
// hilo; la salida de error se descarta como hace el lanzador.
class ProcesoNavegador {
 public:
  bool lanzar(const std::vector<std::string>& argv) {
    int tubo[2];
    if (pipe2(tubo, O_CLOEXEC) != 0) return false;
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      const int nulo = open("/dev/null", O_RDWR);
      dup2(nulo, STDIN_FILENO);
      dup2(nulo, STDERR_FILENO);
      dup2(tubo[1], STDOUT_FILENO);
      execvp(args[0], args.data());
      _exit(127);
    }
    close(tubo[1]);
    lector_ = std::thread([this, fd = tubo[0]] {
      char buf[4096];
      for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) salida_.append(buf, static_cast<std::size_t>(n));
      close(fd);
    });
    return true;
  }
  // Espera el fin; -1 si vence el plazo (entonces lo mata).
  int esperar(std::chrono::milliseconds plazo) {
    const auto hasta = Reloj::now() + plazo;
    int estado = 0;
    while (true) {
      const pid_t r = waitpid(pid_, &estado, WNOHANG);
      if (r == pid_) break;
      if (Reloj::now() > hasta) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &estado, 0);
        lector_.join();
        pid_ = -1;
        return -1;
      }
      std::this_thread::sleep_for(50ms);
    }
    pid_ = -1;
    lector_.join();
    return WIFEXITED(estado) ? WEXITSTATUS(estado) : -1;
  }
  bool vivo() const { return pid_ > 0 && kill(pid_, 0) == 0; }
  pid_t pid() const { return pid_; }
  const std::string& salida() const { return salida_; }
  ~ProcesoNavegador() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (lector_.joinable()) lector_.join();
  }

 private:
  pid_t pid_ = -1;
  std::thread lector_;
  std::string salida_;
};

class NavegadorE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto motivo = BancoRed::motivoNoDisponible()) GTEST_SKIP() << *motivo;
    for (const char* p : {"Xvfb", "xdotool", "dbus-daemon", "import"}) {
      if (!existePrograma(p))
        GTEST_SKIP()
            << "falta " << p
            << " (scripts/instalar-dependencias --pruebas): sin servidor gráfico no se prueba la ventana";
    }
    std::string error;
    banco_ = BancoRed::crear(error);
    ASSERT_NE(banco_, nullptr) << error;
    dir_ = banco_->carpeta();
    ASSERT_TRUE(prepararConfianza(*banco_, error)) << error;
    ASSERT_TRUE(arrancarERP({}, error)) << error;
    ASSERT_TRUE(arrancarEscritorio(error)) << error;
  }

  // (Re)arranca el ERP simulado con las opciones `extra` y un registro nuevo.
  bool arrancarERP(const std::vector<std::string>& extra, std::string& error) {
    if (pidERP_ > 0) banco_->parar(pidERP_);
    registro_ = dir_ + "/erp" + std::to_string(++arranquesERP_) + ".jsonl";
    pidERP_ = arrancarERPSimulado(*banco_, registro_, extra, error);
    if (pidERP_ < 0) return false;
    // La espera de que escuche abrió una conexión de prueba: el registro empieza limpio.
    std::this_thread::sleep_for(100ms);
    fs::remove(registro_);
    return true;
  }

  // Xvfb y un bus de sesión en el espacio del cliente, y el HOME del navegador.
  bool arrancarEscritorio(std::string& error) {
    Escritorio e;
    if (!pruebas::arrancarEscritorio(*banco_, dir_ + "/runtime", e, error)) return false;
    display_ = e.display;
    runtime_ = e.runtime;
    bus_ = e.bus;
    home_ = dir_ + "/home";
    fs::create_directories(home_);
    return true;
  }

  // Arranca el navegador como el lanzador: carpeta F nueva, entorno cerrado, perfil F/profile.
  // `envoltorio` va delante (p. ej. para quitarle capacidades); `programa` es el del motor.
  void lanzar(ProcesoNavegador& p, std::vector<std::string> args = {},
              const std::vector<std::string>& envoltorio = {},
              const char* programa = TROVAK_NAVEGADOR_PRIVADO) {
    carpetaF_ = dir_ + "/quelmar-browser22-prueba" + std::to_string(++lanzamientos_);
    fs::create_directories(carpetaF_);
    perfil_ = carpetaF_ + "/profile";
    if (args.empty()) args = {"--sesion", kSesion, "--enlace", "wifi", "--profile", perfil_};
    std::vector<std::string> argv = {"ip", "netns", "exec", banco_->cliente()};
    argv.insert(argv.end(), envoltorio.begin(), envoltorio.end());
    argv.insert(argv.end(),
                {"env", "-i", "-C", carpetaF_, "DISPLAY=" + display_, "XDG_RUNTIME_DIR=" + runtime_,
                 "DBUS_SESSION_BUS_ADDRESS=" + bus_, "HOME=" + home_, "LANG=C.UTF-8", "PATH=/usr/bin:/bin",
                 "TMPDIR=" + carpetaF_, "TMP=" + carpetaF_, "TEMP=" + carpetaF_,
                 "XDG_DATA_HOME=" + carpetaF_ + "/xdg-data", "XDG_CONFIG_HOME=" + carpetaF_ + "/xdg-config",
                 "XDG_CACHE_HOME=" + carpetaF_ + "/xdg-cache", "MESA_SHADER_CACHE_DISABLE=true",
                 "GSETTINGS_BACKEND=memory", programa});
    argv.insert(argv.end(), args.begin(), args.end());
    ASSERT_TRUE(p.lanzar(argv));
  }

  ResultadoProceso x(std::vector<std::string> orden, std::chrono::milliseconds plazo = 15s) {
    std::vector<std::string> argv = {"env", "DISPLAY=" + display_};
    argv.insert(argv.end(), orden.begin(), orden.end());
    return banco_->ejecutar(banco_->cliente(), argv, plazo);
  }

  std::string ventana(const char* titulo, std::chrono::milliseconds plazo = 20s) {
    const auto r = x({"xdotool", "search", "--sync", "--name", titulo}, plazo);
    std::istringstream s(r.salida);
    std::string id;
    s >> id;
    return id;
  }

  // Alt + la letra subrayada del botón, con el foco en la ventana.
  void pulsar(const std::string& id, const std::string& teclas) {
    x({"xdotool", "windowfocus", "--sync", id, "key", "--clearmodifiers", teclas});
  }

  void captura(const std::string& nombre) {
    fs::create_directories(TROVAK_DIR_ARTEFACTOS);
    x({"import", "-window", "root", std::string(TROVAK_DIR_ARTEFACTOS) + "/" + nombre});
  }

  std::vector<nlohmann::json> registro() const {
    std::vector<nlohmann::json> lineas;
    std::ifstream f(registro_);
    for (std::string l; std::getline(f, l);)
      if (!l.empty()) lineas.push_back(nlohmann::json::parse(l));
    return lineas;
  }

  bool pedido(const std::string& ruta) const {
    for (const auto& l : registro())
      if (l.contains("ruta") && l["ruta"] == ruta) return true;
    return false;
  }

  bool esperarPedido(const std::string& ruta, std::chrono::milliseconds plazo) {
    for (const auto hasta = Reloj::now() + plazo; Reloj::now() < hasta; std::this_thread::sleep_for(100ms))
      if (pedido(ruta)) return true;
    return false;
  }

  // Lo que quedó en una carpeta: sus entradas de primer nivel, o todo (rutas relativas).
  static std::set<std::string> archivos(const std::string& carpeta, bool recursivo = false) {
    std::set<std::string> r;
    std::error_code ec;
    if (!recursivo) {
      for (const auto& e : fs::directory_iterator(carpeta, ec)) r.insert(e.path().filename().string());
      return r;
    }
    for (auto it = fs::recursive_directory_iterator(carpeta, ec); it != fs::recursive_directory_iterator();
         it.increment(ec))
      r.insert(fs::relative(it->path(), carpeta).string());
    return r;
  }

  std::unique_ptr<BancoRed> banco_;
  std::string dir_, registro_, display_, runtime_, home_, bus_, carpetaF_, perfil_;
  pid_t pidERP_ = -1;
  int arranquesERP_ = 0, lanzamientos_ = 0;
};

// Memoria de un proceso y de sus descendientes (proceso web y de red de WebKit), en MiB,
// de /proc/PID/smaps_rollup. Solo se informa: las cifras van a la salida de la prueba.
void informarMemoria(pid_t raiz) {
  for (pid_t pid : arbolDeProcesos(raiz)) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string nombre;
    std::getline(comm, nombre);
    const MemoriaProceso m = memoriaDe(pid);
    if (m.rss == 0) continue;  // bwrap y otros intermediarios sin memoria propia que contar
    std::printf("cifra: memoria %s (pid %d): RSS %.1f MiB, PSS %.1f MiB\n", nombre.c_str(), pid, m.rss,
                m.pss);
  }
}

// Motores del navegador privado que corren el ingreso completo y los escenarios: el único
// lugar donde se eligen. El de DevTools maneja el chromium de Debian, si está instalado.
struct Motor {
  const char* nombre;
  const char* programa;  // se arranca como el lanzador arranca QuelmarBrowser22
};
const Motor kMotores[] = {
    {"webkit", TROVAK_NAVEGADOR_PRIVADO},
#ifdef TROVAK_NAVEGADOR_CDP
    {"cdp", TROVAK_NAVEGADOR_CDP},
#endif
};
void PrintTo(const Motor& m, std::ostream* o) { *o << m.nombre; }

std::string nombreMotor(const ::testing::TestParamInfo<Motor>& info) { return info.param.nombre; }

class IngresoPorMotor : public NavegadorE2E, public ::testing::WithParamInterface<Motor> {};

const std::string kTablero = "/v4/web/ajax.php?module=Dashboard&controller=Dashboard&function=read";

TEST_P(IngresoPorMotor, IngresoCompletoSeDetieneEnLaPausaYGuardaUnInformeValido) {
  const std::string motor = GetParam().nombre;
  ProcesoNavegador nav;
  const auto arranque = Reloj::now();
  lanzar(nav, {}, {}, GetParam().programa);
  const std::string id = ventana(kTitulo);
  ASSERT_FALSE(id.empty()) << "no apareció la ventana";
  const double ventanaMs = std::chrono::duration<double, std::milli>(Reloj::now() - arranque).count();
  const auto antes = Reloj::now();
  pulsar(id, "alt+i");  // Iniciar medición
  ASSERT_TRUE(esperarPedido("/v4/web/login.php", 30s)) << "no se abrió la entrada del ERP";
  const double primeraPaginaMs = std::chrono::duration<double, std::milli>(Reloj::now() - antes).count();
  std::printf(
      "cifra: %s: del arranque a la ventana %.0f ms; de Iniciar a la petición de la primera página %.0f ms\n",
      motor.c_str(), ventanaMs, primeraPaginaMs);
  ASSERT_TRUE(esperarPedido(kTablero, 30s)) << "el ingreso no llegó a la pantalla de inicio";
  captura("midiendo_" + motor + ".png");

  // Fin solo: 2 s de quietud tras la pantalla de inicio. Hasta entonces "Guardar" no responde.
  std::string pregunta;
  for (int i = 0; i < 20 && pregunta.empty(); ++i) {
    std::this_thread::sleep_for(500ms);
    if (i < 3) continue;  // primero, el tiempo de quietud
    pulsar(id, "alt+g");
    pregunta = ventana(kTituloPregunta, 1500ms);
  }
  ASSERT_FALSE(pregunta.empty()) << "la medición no terminó sola en la pausa";
  // "No" deja la ventana abierta en su estado final.
  pulsar(pregunta, "alt+n");
  std::this_thread::sleep_for(500ms);
  ASSERT_TRUE(nav.vivo());
  captura("terminado_" + motor + ".png");
  informarMemoria(nav.pid());

  // Ningún puerto escucha en el espacio del navegador.
  const auto puertos = banco_->ejecutar(banco_->cliente(), {"ss", "-H", "-ltnu"}, 10s);
  EXPECT_EQ(puertos.codigo, 0);
  EXPECT_EQ(puertos.salida, "") << "puertos a la escucha";

  // Con un clic (gesto de la persona) la página intenta lo que el navegador rechaza.
  x({"xdotool", "mousemove", "--window", id, "560", "500", "click", "1"});
  ASSERT_TRUE(esperarPedido("/v4/web/resultado.php?sigue=%2Fv4%2Fweb%2Findex.php", 15s))
      << "la página no siguió en la pantalla de inicio tras el enlace a otro host, a data: o a blob:";
  EXPECT_TRUE(pedido("/v4/web/resultado.php?emergente=bloqueada"));
  EXPECT_FALSE(pedido("/v4/web/emergente.php"));
  EXPECT_TRUE(pedido("/v4/web/resultado.php?ubicacion=error1"));  // PERMISSION_DENIED
  for (const auto& l : registro()) {
    EXPECT_NE(l.value("conexion", ""), kHostGoogle.ip) << "una conexión llegó al otro host";
    EXPECT_NE(l.value("ip", ""), kHostGoogle.ip);
  }

  // Guardar: una sola línea con el informe, y código 0.
  pulsar(id, "alt+g");
  pregunta = ventana(kTituloPregunta, 10s);
  ASSERT_FALSE(pregunta.empty());
  pulsar(pregunta, "alt+s");
  ASSERT_EQ(nav.esperar(30s), 0);
  const std::string& salida = nav.salida();
  ASSERT_GE(salida.size(), 2u);
  EXPECT_EQ(salida.substr(salida.size() - 2), "\r\n");
  EXPECT_EQ(salida.find('\n'), salida.size() - 1) << "más de una línea";

  // El informe pasa el lector estricto y la validación del programa principal.
  ReporteVistasV21 r;
  const auto lectura = leerDocumentoJSONEstricto(salida, r);
  ASSERT_TRUE(lectura.ok()) << lectura.error().Texto << "\n" << salida;
  ASSERT_TRUE(validarVistasV21(r).ok()) << salida;
  EXPECT_EQ(r.Sesion, kSesion);
  EXPECT_EQ(r.EnlaceDeclarado, "wifi");
  EXPECT_EQ(r.Estado, "detenido");
  EXPECT_EQ(r.PedidosOmitidos, 0);
  EXPECT_EQ(r.PedidosIncompletos, 0);
  EXPECT_EQ(r.NavegacionesOmitidas, 1);  // la página del formulario, que se fue antes de muestrearla

  struct Esperado {
    const char* paso;
    const char* vista;
    const char* metodo;
    const char* tipo;
    int estado;
    int demoraMs;  // −1: sin demora del servidor que comparar
  };
  const Esperado esperados[] = {
      {"entrada_v4", "desconocida", "GET", "main_frame", 302, -1},
      {"login_pagina", "ingreso", "GET", "main_frame", 200, -1},
      {"login_post", "ingreso", "POST", "main_frame", 303, kDemoras.loginPost},
      {"inicio_menu", "inicio", "GET", "main_frame", 200, kDemoras.inicio},
      {"ajax_arranque", "inicio", "POST", "xmlhttprequest", 200, kDemoras.actualizar},
      {"arranque_sesion", "inicio", "POST", "xmlhttprequest", 200, kDemoras.arranque},
      {"dashboard", "dashboard", "GET", "xmlhttprequest", 200, kDemoras.tablero},
  };
  ASSERT_EQ(r.Peticiones.size(), std::size(esperados)) << salida;
  for (std::size_t i = 0; i < std::size(esperados); ++i) {
    const auto& e = esperados[i];
    const auto& p = r.Peticiones[i];
    SCOPED_TRACE(e.paso);
    EXPECT_EQ(p.Paso, e.paso);
    EXPECT_EQ(p.Vista, e.vista);
    EXPECT_EQ(p.Metodo, e.metodo);
    EXPECT_EQ(p.Tipo, e.tipo);
    EXPECT_EQ(p.HTTPStatus, e.estado);
    EXPECT_EQ(p.Redireccion, e.estado == 302 || e.estado == 303);
    ASSERT_TRUE(p.PrimeraRespuestaMs.has_value());
    if (e.demoraMs >= 0) {
      // La primera respuesta llega tras la demora del servidor, más la red del banco y, en
      // una conexión nueva (cada POST), la negociación TLS.
      EXPECT_GE(*p.PrimeraRespuestaMs, e.demoraMs);
      EXPECT_LE(*p.PrimeraRespuestaMs, e.demoraMs + 40);
    }
  }

  ASSERT_EQ(r.Navegaciones.size(), 1u);
  const auto& n = r.Navegaciones[0];
  EXPECT_EQ(n.Vista, "inicio");
  EXPECT_EQ(n.ServerTimingTipo, "total");
  EXPECT_EQ(n.ServerTimingMs, 42.25);
  EXPECT_EQ(n.AjaxRecursos, 3);
  EXPECT_EQ(n.Recursos, 5);  // hoja de estilo, imagen y las tres llamadas de vista
  ASSERT_TRUE(n.AjaxMaxMs.has_value());
  EXPECT_GE(*n.AjaxMaxMs, kDemoras.tablero);
  ASSERT_TRUE(n.QuietudMs.has_value());
  EXPECT_GE(*n.QuietudMs, 2000);
  // La medición terminó en la pausa: poco después de 2 s de quietud tras la última respuesta.
  const double pausaMs = diferenciaMs(r.FinUTC, r.Peticiones.back().FinUTC);
  EXPECT_GE(pausaMs, 2000);
  EXPECT_LE(pausaMs, 3500);

  // Nada de la corrida quedó fuera del perfil: ni en la carpeta del lanzador ni en HOME, y
  // la descarga no se guardó en ninguna parte.
  EXPECT_EQ(archivos(carpetaF_), (std::set<std::string>{"profile"}));
  EXPECT_TRUE(archivos(home_, true).empty());
  for (const auto& a : archivos(perfil_, true)) EXPECT_EQ(a.find("d.bin"), std::string::npos) << a;
}

TEST_P(IngresoPorMotor, CerrarSinGuardarMientrasMideNoImprimeNada) {
  ProcesoNavegador nav;
  lanzar(nav, {}, {}, GetParam().programa);
  const std::string id = ventana(kTitulo);
  ASSERT_FALSE(id.empty());
  pulsar(id, "alt+i");
  ASSERT_TRUE(esperarPedido("/v4/web/login.php", 30s));
  pulsar(id, "alt+c");  // Cerrar sin guardar
  EXPECT_EQ(nav.esperar(20s), 0);
  EXPECT_EQ(nav.salida(), "");
  EXPECT_EQ(archivos(carpetaF_), (std::set<std::string>{"profile"}));
}

INSTANTIATE_TEST_SUITE_P(Motores, IngresoPorMotor, ::testing::ValuesIn(kMotores), nombreMotor);

// La línea de órdenes se rechaza antes de elegir el motor.
TEST_F(NavegadorE2E, LineaRechazadaSaleConDosSinVentanaNiPerfil) {
  ProcesoNavegador nav;
  const std::string perfil = dir_ + "/rechazado/profile";
  lanzar(nav, {"--enlace", "WIFI", "--profile", perfil});
  EXPECT_EQ(nav.esperar(10s), 2);
  EXPECT_EQ(nav.salida(), "");
  EXPECT_FALSE(fs::exists(perfil));
  EXPECT_EQ(x({"xdotool", "search", "--name", kTitulo}).salida, "");
}

// Lo que hace la persona en la ventana entre Iniciar medición y guardar.
enum class Persona {
  espera,            // espera a que la medición termine sola
  contestaDialogos,  // lee el aviso y la pregunta de la página y acepta los dos
  terminaTrasFallo,  // ve que la pantalla de inicio no cargó y pulsa Terminar medición
};

// Un comportamiento de la aplicación (--pagina del ERP simulado) y el informe que debe dar
// cuando el ERP pasa de página con redirecciones HTTP. Navegando por guion, el informe debe
// ser el mismo.
struct Escenario {
  const char* nombre;
  const char* pagina;
  Persona persona;
  std::vector<std::string> peticiones;    // "paso vista método tipo" de cada registro
  std::vector<std::string> navegaciones;  // vista de cada registro de navegación
  int incompletos;                        // pedidos_incompletos
  int navOmitidas;                        // navegaciones_omitidas
  std::vector<std::string> pedidosERP;    // rutas que el ERP tuvo que recibir
};

void PrintTo(const Escenario& e, std::ostream* o) { *o << e.nombre; }

std::vector<std::string> unir(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const std::vector<std::string> kIngreso = {"entrada_v4 desconocida GET main_frame",
                                           "login_pagina ingreso GET main_frame",
                                           "login_post ingreso POST main_frame"};
const std::vector<std::string> kInicio = {
    "inicio_menu inicio GET main_frame", "ajax_arranque inicio POST xmlhttprequest",
    "arranque_sesion inicio POST xmlhttprequest", "dashboard dashboard GET xmlhttprequest"};
const std::string kIndex = "/v4/web/index.php";

// La página del formulario se va antes de muestrearla: una navegación omitida en todos.
const Escenario kEscenarios[] = {
    {"normal", "normal", Persona::espera, unir(kIngreso, kInicio), {"inicio"}, 0, 1, {kTablero}},
    // Un módulo del ERP en un marco es un documento más; los marcos sin red cargan.
    {"marcos",
     "marcos",
     Persona::espera,
     unir(unir(kIngreso, kInicio), {"facturas facturas GET main_frame"}),
     {"inicio"},
     0,
     1,
     {"/v4/web/img/logo.gif?marco=srcdoc", "/v4/web/img/logo.gif?marco=data",
      "/v4/web/img/logo.gif?marco=blob"}},
    // La pantalla de inicio no llega: su petición queda incompleta y su navegación, omitida.
    {"corte", "corte", Persona::terminaTrasFallo, kIngreso, {}, 1, 2, {kIndex}},
    {"dialogos",
     "dialogos",
     Persona::contestaDialogos,
     unir(kIngreso, kInicio),
     {"inicio"},
     0,
     1,
     {kTablero}},
};

// Lo que se compara entre dos informes del mismo ingreso (los tiempos y los estados HTTP de
// las redirecciones aparte).
struct Resumen {
  std::vector<std::string> peticiones;  // ordenadas: el orden de respuestas AJAX varía
  std::vector<std::string> navegaciones;
  std::string estado;
  std::int64_t omitidos = 0, incompletos = 0;
  friend bool operator==(const Resumen&, const Resumen&) = default;
};

Resumen resumir(const ReporteVistasV21& r) {
  Resumen s;
  for (const auto& p : r.Peticiones)
    s.peticiones.push_back(p.Paso + " " + p.Vista + " " + p.Metodo + " " + p.Tipo);
  std::sort(s.peticiones.begin(), s.peticiones.end());
  for (const auto& n : r.Navegaciones) s.navegaciones.push_back(n.Vista);
  s.estado = r.Estado;
  s.omitidos = r.PedidosOmitidos;
  s.incompletos = r.PedidosIncompletos;
  return s;
}

std::ostream& operator<<(std::ostream& o, const Resumen& s) {
  o << "estado " << s.estado << ", omitidos " << s.omitidos << ", incompletos " << s.incompletos
    << "\n  peticiones:";
  for (const auto& p : s.peticiones) o << "\n    " << p;
  o << "\n  navegaciones:";
  for (const auto& n : s.navegaciones) o << " " << n;
  return o;
}

constexpr const char* kTituloDialogo = "^Mensaje de Trovak$";

class EscenariosNavegador : public NavegadorE2E,
                            public ::testing::WithParamInterface<std::tuple<Motor, Escenario>> {
 protected:
  // Un ingreso completo con el ERP pasando de página por `navegacion` ("redireccion" o
  // "guion"): iniciar, lo que hace la persona, esperar el fin, guardar; el informe impreso.
  void medir(const std::string& navegacion, ReporteVistasV21& r, std::string& salida) {
    const auto& [motor, e] = GetParam();
    std::string error;
    ASSERT_TRUE(arrancarERP({"--navegacion", navegacion, "--pagina", e.pagina}, error)) << error;
    ProcesoNavegador nav;
    lanzar(nav, {}, {}, motor.programa);
    const std::string id = ventana(kTitulo);
    ASSERT_FALSE(id.empty()) << "no apareció la ventana";
    pulsar(id, "alt+i");
    const std::string sufijo = std::string(motor.nombre) + "_" + navegacion;
    actuar(e.persona, id, sufijo);
    if (HasFatalFailure()) return;
    // "Guardar" solo abre la pregunta cuando la medición terminó.
    std::string pregunta;
    for (int i = 0; i < 40 && pregunta.empty(); ++i) {
      std::this_thread::sleep_for(500ms);
      pulsar(id, "alt+g");
      pregunta = ventana(kTituloPregunta, 1000ms);
    }
    ASSERT_FALSE(pregunta.empty()) << "la medición no terminó";
    pulsar(pregunta, "alt+s");
    ASSERT_EQ(nav.esperar(30s), 0);
    salida = nav.salida();
    const auto lectura = leerDocumentoJSONEstricto(salida, r);
    ASSERT_TRUE(lectura.ok()) << lectura.error().Texto << "\n" << salida;
    ASSERT_TRUE(validarVistasV21(r).ok()) << salida;
    for (const auto& ruta : e.pedidosERP) EXPECT_TRUE(pedido(ruta)) << "el ERP no recibió " << ruta;
    for (const auto& l : registro()) EXPECT_NE(l.value("conexion", ""), kHostGoogle.ip);
  }

  void actuar(Persona persona, const std::string& id, const std::string& sufijo) {
    switch (persona) {
      case Persona::espera:
        ASSERT_TRUE(esperarPedido(kTablero, 30s)) << "el ingreso no llegó a la pantalla de inicio";
        break;
      case Persona::contestaDialogos:
        for (const char* cual : {"aviso", "pregunta"}) {
          const std::string d = ventana(kTituloDialogo, 30s);
          ASSERT_FALSE(d.empty()) << "el " << cual << " de la página no apareció en una ventana";
          captura(std::string("dialogo_") + cual + "_" + sufijo + ".png");
          pulsar(d, "alt+a");  // Aceptar
          for (int i = 0;
               i < 50 && x({"sh", "-c", "xdotool getwindowname " + d + " 2>/dev/null"}).codigo == 0; ++i)
            std::this_thread::sleep_for(100ms);
        }
        ASSERT_TRUE(esperarPedido(kTablero, 30s)) << "el ingreso no siguió tras aceptar los diálogos";
        break;
      case Persona::terminaTrasFallo:
        ASSERT_TRUE(esperarPedido(kIndex, 30s));
        // Más del doble del tiempo de quietud: una carga fallida no termina la medición.
        std::this_thread::sleep_for(4500ms);
        pulsar(id, "alt+g");
        EXPECT_EQ(ventana(kTituloPregunta, 1500ms), "") << "la medición terminó sola tras la carga fallida";
        captura("carga_fallida_" + sufijo + ".png");
        pulsar(id, "alt+t");  // Terminar medición
        break;
    }
  }
};

TEST_P(EscenariosNavegador, DaElMismoInformeQueConRedirecciones) {
  const Escenario& e = std::get<1>(GetParam());
  ReporteVistasV21 conRedirecciones, porGuion;
  std::string salidaRedirecciones, salidaGuion;
  {
    SCOPED_TRACE("el ERP redirige con HTTP");
    medir("redireccion", conRedirecciones, salidaRedirecciones);
  }
  if (HasFatalFailure()) return;
  {
    SCOPED_TRACE("las páginas del ERP navegan por guion");
    medir("guion", porGuion, salidaGuion);
  }
  if (HasFatalFailure()) return;

  Resumen esperado;
  esperado.peticiones = e.peticiones;
  std::sort(esperado.peticiones.begin(), esperado.peticiones.end());
  esperado.navegaciones = e.navegaciones;
  esperado.estado = "detenido";
  esperado.incompletos = e.incompletos;
  EXPECT_EQ(resumir(conRedirecciones), esperado) << salidaRedirecciones;
  EXPECT_EQ(conRedirecciones.NavegacionesOmitidas, e.navOmitidas) << salidaRedirecciones;
  EXPECT_EQ(resumir(porGuion), resumir(conRedirecciones)) << salidaGuion;
  // Las dos páginas que se van por guion (la de /v4 y la respuesta 200 del POST) son
  // navegaciones propias que se completan y se dejan antes de muestrearlas.
  EXPECT_EQ(porGuion.NavegacionesOmitidas, conRedirecciones.NavegacionesOmitidas + 2) << salidaGuion;
}

INSTANTIATE_TEST_SUITE_P(Motores, EscenariosNavegador,
                         ::testing::Combine(::testing::ValuesIn(kMotores), ::testing::ValuesIn(kEscenarios)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).nombre) + "_" +
                                  std::get<1>(info.param).nombre;
                         });

// Donde la caja de arena de WebKit no puede arrancar su proceso web (bubblewrap y el socket
// de X11 son cosa suya). Chromium, sin una caja de arena usable, no arranca: el caso de
// DevTools es un navegador que termina al arrancar.
struct SinCaja {
  const char* nombre;
  std::vector<std::string> envoltorio;
  const char* programa = TROVAK_NAVEGADOR_PRIVADO;
};
const SinCaja kSinCaja[] = {
    // Un contenedor sin CAP_SYS_ADMIN (y sin espacios de usuario para root): bubblewrap no
    // crea los espacios del proceso web.
    {"sin_cap_sys_admin", {"setpriv", "--bounding-set", "-sys_admin", "--inh-caps", "-sys_admin"}},
    // Pantalla alcanzable solo por el socket abstracto de X11, que el proceso web (con su
    // propio espacio de red) no ve: el socket de archivo queda tapado por una carpeta vacía.
    {"sin_socket_x11",
     {"unshare", "--mount", "sh", "-c", "mount -t tmpfs tmpfs /tmp/.X11-unix && exec \"$@\"", "sh"}},
#ifdef TROVAK_NAVEGADOR_CDP_SIN_NAVEGADOR
    {"cdp_navegador_no_arranca", {}, TROVAK_NAVEGADOR_CDP_SIN_NAVEGADOR},
#endif
};

void PrintTo(const SinCaja& c, std::ostream* o) { *o << c.nombre; }

class SinCajaDeArena : public NavegadorE2E, public ::testing::WithParamInterface<SinCaja> {};

TEST_P(SinCajaDeArena, LaVentanaQuedaEnErrorYSaleConDosSinEnviarNada) {
  for (const char* p : {"setpriv", "unshare", "bwrap"})
    if (!existePrograma(p)) GTEST_SKIP() << "falta " << p;
  ProcesoNavegador nav;
  lanzar(nav, {}, GetParam().envoltorio, GetParam().programa);
  const std::string id = ventana(kTitulo);
  ASSERT_FALSE(id.empty()) << "no apareció la ventana";
  pulsar(id, "alt+i");
  std::this_thread::sleep_for(3s);
  ASSERT_TRUE(nav.vivo()) << "la ventana se cerró de golpe";
  captura(std::string("sin_caja_") + GetParam().nombre + ".png");
  // Solo queda cerrar: ni Iniciar (otra vez) ni Guardar hacen nada.
  pulsar(id, "alt+i");
  pulsar(id, "alt+g");
  EXPECT_EQ(ventana(kTituloPregunta, 1500ms), "");
  pulsar(id, "alt+c");
  EXPECT_EQ(nav.esperar(20s), 2);
  EXPECT_EQ(nav.salida(), "");
  EXPECT_TRUE(registro().empty()) << "el ERP recibió algo";
}

INSTANTIATE_TEST_SUITE_P(Causas, SinCajaDeArena, ::testing::ValuesIn(kSinCaja),
                         [](const auto& info) { return std::string(info.param.nombre); });

}  // namespace
}  // namespace trovak::pruebas
