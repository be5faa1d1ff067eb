// El navegador privado de Windows como lo usa una persona: QuelmarBrowser22.exe bajo wine64 en
// el espacio del cliente del banco, con un Xvfb propio, dirigiendo por su tubo privado un
// sustituto de msedge.exe (gemelos/edge_sustituto.exe) que contesta el protocolo de DevTools.
// La persona pulsa Iniciar medición, termina la medición con su atajo, guarda y contesta Sí a
// la pregunta; el informe sale por la salida estándar. Las capturas quedan en
// artefactos/windows/.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../../apoyo/archivos.h"
#include "pantalla_windows.h"

namespace trovak::pruebas {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using prueba::leerArchivo;

constexpr const char* kTitulo = "Trovak · Medición de ingreso";
constexpr const char* kTituloPregunta = "Guardar resultado";

struct Geometria {
  int ancho = 0, alto = 0;
};

// Lo que hace la persona en la pantalla del banco, con las órdenes de X de la prueba.
class Persona {
 public:
  using OrdenX = std::function<ResultadoProceso(std::vector<std::string>, std::chrono::milliseconds)>;
  explicit Persona(OrdenX x) : x_(std::move(x)) {}
  std::string buscar(const std::string& titulo, std::chrono::milliseconds plazo = 60s) {
    std::istringstream ids(llamar({"xdotool", "search", "--sync", "--name", titulo}, plazo).salida);
    std::string id;
    ids >> id;
    return id;
  }
  Geometria geometria(const std::string& id) {
    Geometria g;
    std::istringstream s(llamar({"xdotool", "getwindowgeometry", "--shell", id}).salida);
    for (std::string l; std::getline(s, l);) {
      if (l.rfind("WIDTH=", 0) == 0) g.ancho = std::stoi(l.substr(6));
      if (l.rfind("HEIGHT=", 0) == 0) g.alto = std::stoi(l.substr(7));
    }
    return g;
  }
  int pulsar(const std::string& id, int x, int y) {
    return llamar(
               {"xdotool", "mousemove", "--window", id, std::to_string(x), std::to_string(y), "click", "1"})
        .codigo;
  }
  // Sin gestor de ventanas, el foco del teclado se da a mano a la ventana.
  int teclas(const std::string& id, const std::string& teclas) {
    if (llamar({"xdotool", "windowfocus", "--sync", id}).codigo != 0) return -1;
    return llamar({"xdotool", "key", "--clearmodifiers", teclas}).codigo;
  }
  void captura(const std::string& nombre) {
    std::this_thread::sleep_for(700ms);  // que termine de dibujarse
    fs::create_directories(TROVAK_DIR_ARTEFACTOS);
    EXPECT_EQ(
        llamar({"import", "-window", "root", std::string(TROVAK_DIR_ARTEFACTOS) + "/" + nombre + ".png"})
            .codigo,
        0);
  }

 private:
  ResultadoProceso llamar(std::vector<std::string> orden, std::chrono::milliseconds plazo = 15s) {
    return x_(std::move(orden), plazo);
  }
  OrdenX x_;
};

// Espera hasta `plazo` a que el archivo contenga `texto`.
bool esperarTexto(const fs::path& archivo, const std::string& texto, std::chrono::milliseconds plazo) {
  const auto hasta = std::chrono::steady_clock::now() + plazo;
  while (std::chrono::steady_clock::now() < hasta) {
    if (leerArchivo(archivo).find(texto) != std::string::npos) return true;
    std::this_thread::sleep_for(200ms);
  }
  return false;
}

// QuelmarBrowser22.exe en marcha en el cliente del banco, con el sustituto de Edge que anota en
// `registro`, su salida estándar en `salida` y la de error en `errores`.
struct Corrida {
  fs::path carpeta, salida, errores, registro;
  pid_t pid = -1;
};

class NavegadorEnPantallaBase : public PantallaWindows {
 protected:
  Corrida arrancar(std::string& error) {
    Corrida c;
    std::vector<std::string> programa = banco_->ordenNavegadorWindows(error);
    if (programa.empty()) return c;
    c.carpeta = banco_->carpeta();
    c.salida = c.carpeta / "informe.out";
    c.errores = c.carpeta / "navegador.err";
    c.registro = c.carpeta / "sustituto.log";
    // Como la escribe App Paths: una ruta de Windows con sus barras.
    std::string sustituto =
        "Z:" + std::string(std::getenv("TROVAK_WINDOWS_PRUEBAS")) + "/gemelos/edge_sustituto.exe";
    for (char& letra : sustituto)
      if (letra == '/') letra = '\\';
    programa.insert(programa.end(),
                    {"--enlace", "cable", "--profile", "Z:" + (c.carpeta / "perfil").string()});
    std::vector<std::string> orden = {"env",
                                      "DISPLAY=" + display_,
                                      "TROVAK_EDGE_PRUEBA=" + sustituto,
                                      "TROVAK_REGISTRO_SUSTITUTO=Z:" + c.registro.string(),
                                      "sh",
                                      "-c",
                                      "e=\"$1\"; shift; exec \"$@\" >\"$0\" 2>\"$e\"",
                                      c.salida.string(),
                                      c.errores.string()};
    orden.insert(orden.end(), programa.begin(), programa.end());
    c.pid = banco_->iniciar(banco_->cliente(), orden, "", 0ms, error);
    return c;
  }

  // Un valor de política de Edge en el registro del usuario del prefijo de Wine del banco.
  bool ponerPolitica(const std::string& nombre, int valor, std::string& error) {
    std::vector<std::string> orden = banco_->ordenNavegadorWindows(error);
    if (orden.size() < 3) return false;
    orden.resize(3);  // wine-ejecutar --prefijo CARPETA
    // Con la pantalla del banco: el primer programa de Wine arranca el escritorio de la sesión,
    // que después usan los demás.
    orden.insert(orden.begin(), {"env", "DISPLAY=" + display_});
    orden.insert(orden.end(), {"reg", "add", "HKCU\\Software\\Policies\\Microsoft\\Edge", "/v", nombre, "/t",
                               "REG_DWORD", "/d", std::to_string(valor), "/f"});
    const ResultadoProceso r = banco_->ejecutar(banco_->cliente(), orden, 60s);
    error = r.salida;
    return r.codigo == 0;
  }

  Persona persona() {
    return Persona(
        [this](std::vector<std::string> o, std::chrono::milliseconds p) { return x(std::move(o), p); });
  }
};

using NavegadorEnPantalla = NavegadorEnPantallaBase;

TEST_P(NavegadorEnPantalla, IngresoGuardadoConLaVentanaDeControlYEdgePorSuTubo) {
  if (IsSkipped() || HasFatalFailure()) return;
  std::string error;
  const Corrida c = arrancar(error);
  ASSERT_GE(c.pid, 0) << error;
  const fs::path &carpeta = c.carpeta, &salida = c.salida, &errores = c.errores, &registro = c.registro;
  const pid_t pid = c.pid;

  Persona persona = this->persona();
  const std::string ventana = persona.buscar(kTitulo);
  ASSERT_FALSE(ventana.empty()) << "no apareció la ventana de control: " << leerArchivo(errores);
  persona.captura("navegador-listo");
  EXPECT_EQ(banco_->esperar(pid, 0ms), std::nullopt);

  // Iniciar medición es el primer botón de la fila de arriba: arranca Edge (el sustituto) por
  // su tubo, con sus guardas, y lleva la página al ERP.
  ASSERT_EQ(persona.pulsar(ventana, 30, 22), 0);
  ASSERT_TRUE(esperarTexto(registro, "Page.navigate", 30s)) << leerArchivo(registro) << leerArchivo(errores);
  persona.captura("navegador-midiendo");
  const std::string anotado = leerArchivo(registro);
  for (const char* esperado :
       {"arg --remote-debugging-pipe", "arg --edge-skip-compat-layer-relaunch", "arg --no-service-autorun",
        "arg --disable-features=msImplicitSignin", "arg --disable-sync", "Fetch.enable",
        "Target.setAutoAttach", "Runtime.runIfWaitingForDebugger", "Browser.setWindowBounds"}) {
    SCOPED_TRACE(esperado);
    EXPECT_NE(anotado.find(esperado), std::string::npos) << anotado;
  }
  EXPECT_EQ(anotado.find("--remote-debugging-port"), std::string::npos);
  // Un perfil vacío dentro de la carpeta de la medición, que el programa recibe normalizada (con
  // las barras de Windows).
  std::string perfilWindows = "Z:" + (carpeta / "perfil").string();
  for (char& c : perfilWindows)
    if (c == '/') c = '\\';
  EXPECT_NE(anotado.find("arg --user-data-dir=" + perfilWindows + "/navegador"), std::string::npos)
      << anotado;

  // Terminar medición y Guardar resultado y cerrar, con sus atajos de teclado.
  ASSERT_EQ(persona.teclas(ventana, "alt+t"), 0);
  persona.captura("navegador-terminada");
  ASSERT_EQ(persona.teclas(ventana, "alt+g"), 0);
  const std::string pregunta = persona.buscar(kTituloPregunta, 20s);
  ASSERT_FALSE(pregunta.empty()) << "no apareció la pregunta de guardar";
  persona.captura("navegador-pregunta");
  // Sí es el botón de la derecha, abajo (110 × 28 a 12 píxeles del borde).
  const Geometria g = persona.geometria(pregunta);
  ASSERT_GT(g.alto, 60);
  ASSERT_EQ(persona.pulsar(pregunta, g.ancho - 70, g.alto - 28), 0);

  EXPECT_EQ(banco_->esperar(pid, 30s), 0) << leerArchivo(errores);
  const std::string informe = leerArchivo(salida);
  ASSERT_GE(informe.size(), 2u);
  EXPECT_EQ(informe.substr(informe.size() - 2), "\r\n");
  EXPECT_EQ(informe.find('\n'), informe.size() - 1) << "el informe es una sola línea";
  const auto json = nlohmann::json::parse(informe, nullptr, false);
  ASSERT_TRUE(json.is_object()) << informe;
  EXPECT_EQ(json.value("esquema", ""), "quelmar/vista/1");
  EXPECT_EQ(json.value("enlace_declarado", ""), "cable");
  EXPECT_EQ(json.value("consentimiento_exportacion", false), true);
  // Edge se cerró en orden y la ventana ya no está.
  EXPECT_NE(leerArchivo(registro).find("Browser.close"), std::string::npos);
  EXPECT_EQ(persona.buscar(kTitulo, 1s), "");
}

// Una política de la organización que impide dirigir Edge: el programa no lo arranca, la
// ventana lo dice al pulsar Iniciar medición y se cierra sin informe y con código 2.
TEST_P(NavegadorEnPantalla, PoliticaQueImpideDirigirEdgeNoLoArranca) {
  if (IsSkipped() || HasFatalFailure()) return;
  std::string error;
  ASSERT_TRUE(ponerPolitica("RemoteDebuggingAllowed", 0, error)) << error;
  const Corrida c = arrancar(error);
  ASSERT_GE(c.pid, 0) << error;
  Persona persona = this->persona();
  const std::string ventana = persona.buscar(kTitulo);
  ASSERT_FALSE(ventana.empty()) << "no apareció la ventana de control: " << leerArchivo(c.errores);
  ASSERT_EQ(persona.pulsar(ventana, 30, 22), 0);
  persona.captura("navegador-politica");
  EXPECT_EQ(banco_->esperar(c.pid, 0ms), std::nullopt) << "la ventana queda abierta mostrando el motivo";
  ASSERT_EQ(persona.teclas(ventana, "alt+c"), 0);
  EXPECT_EQ(banco_->esperar(c.pid, 30s), 2) << leerArchivo(c.errores);
  EXPECT_FALSE(fs::exists(c.registro)) << "se arrancó el navegador: " << leerArchivo(c.registro);
  EXPECT_EQ(leerArchivo(c.salida), "");
  // El motivo, el de la política (Edge sí está: el sustituto), también en la salida de error.
  EXPECT_NE(
      leerArchivo(c.errores).find(
          "La política de su organización no permite que un programa dirija Microsoft Edge (RemoteDebuggingAllowed)"),
      std::string::npos)
      << leerArchivo(c.errores);
}

INSTANTIATE_TEST_SUITE_P(Windows, NavegadorEnPantalla, ::testing::Values(Plataforma::windows));

}  // namespace
}  // namespace trovak::pruebas
