// Los mensajes de pulsometrix.exe en pantalla, como los ve una persona: el programa de
// Windows bajo wine64 en el espacio del cliente del banco, con un Xvfb propio (sin TCP). Cuando
// rechaza una opción, su ventana de mensaje aparece con el título del programa y lo deja
// esperando hasta que alguien pulsa su botón; entonces termina con el código de la opción
// rechazada. Las capturas quedan en artefactos/windows/. En Linux el mensaje va a zenity y tiene
// su prueba en tests/app.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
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

constexpr const char* kTitulo = "Trovak Pulsometrix de Conexión";

using prueba::leerArchivo;

using MensajeEnPantalla = PantallaWindows;

TEST_P(MensajeEnPantalla, OpcionRechazadaEsperaAQueLaPersonaCierreElMensaje) {
  if (IsSkipped() || HasFatalFailure()) return;
  struct Caso {
    const char* nombre;
    std::vector<std::string> opciones;
    std::string texto;
  };
  const Caso casos[] = {
      {"desinstalar", {"--desinstalar"}, "El piloto portable no modifica instalaciones anteriores."},
      {"otra-url",
       {"--url", "https://otra.trovak.test/"},
       "Esta versión solo mide destinos públicos predefinidos."},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    std::string error;
    std::vector<std::string> programa = banco_->ordenProgramaWindows(error);
    ASSERT_FALSE(programa.empty()) << error;
    programa.insert(programa.end(), c.opciones.begin(), c.opciones.end());
    // La salida de error del programa, a un archivo del banco.
    const fs::path errores = fs::path(banco_->carpeta()) / (std::string(c.nombre) + ".err");
    std::vector<std::string> orden = {"env", "DISPLAY=" + display_,  "sh",
                                      "-c",  "exec \"$@\" 2>\"$0\"", errores.string()};
    orden.insert(orden.end(), programa.begin(), programa.end());
    const pid_t pid = banco_->iniciar(banco_->cliente(), orden, "", 0ms, error);
    ASSERT_GE(pid, 0) << error;

    // La ventana aparece (el primer arranque de Wine en el prefijo del banco tarda unos segundos)
    // y el programa sigue esperando a la persona.
    const ResultadoProceso buscada = x({"xdotool", "search", "--sync", "--name", kTitulo}, 60s);
    std::istringstream ids(buscada.salida);
    std::string id;
    ids >> id;
    ASSERT_FALSE(id.empty()) << "no apareció la ventana del mensaje: " << leerArchivo(errores);
    std::this_thread::sleep_for(500ms);  // que termine de dibujarse antes de la captura
    EXPECT_EQ(banco_->esperar(pid, 0ms), std::nullopt) << "el programa no esperó a que se cerrara el mensaje";
    EXPECT_EQ(x({"xdotool", "getwindowname", id}).salida, std::string(kTitulo) + "\n");
    fs::create_directories(TROVAK_DIR_ARTEFACTOS);
    EXPECT_EQ(
        x({"import", "-window", "root", std::string(TROVAK_DIR_ARTEFACTOS) + "/mensaje-" + c.nombre + ".png"})
            .codigo,
        0);
    // El texto también sale por la salida de error, aunque haya pantalla (en modo texto de
    // Windows, con fin de línea CRLF).
    EXPECT_NE(leerArchivo(errores).find(c.texto + "\r\n"), std::string::npos) << leerArchivo(errores);

    // La persona pulsa el botón, centrado abajo en la ventana (sin gestor de ventanas no hay
    // marco: la ventana es solo el mensaje): el mensaje se cierra y el programa termina con el
    // código de una opción rechazada.
    int ancho = 0, alto = 0;
    std::istringstream geometria(x({"xdotool", "getwindowgeometry", "--shell", id}).salida);
    for (std::string l; std::getline(geometria, l);) {
      if (l.rfind("WIDTH=", 0) == 0) ancho = std::stoi(l.substr(6));
      if (l.rfind("HEIGHT=", 0) == 0) alto = std::stoi(l.substr(7));
    }
    ASSERT_GT(alto, 30);
    EXPECT_EQ(x({"xdotool", "mousemove", "--window", id, std::to_string(ancho / 2), std::to_string(alto - 22),
                 "click", "1"})
                  .codigo,
              0);
    EXPECT_EQ(banco_->esperar(pid, 20s), 2) << leerArchivo(errores);
    EXPECT_EQ(x({"xdotool", "search", "--name", kTitulo}).salida, "");
  }
}

// Solo el programa de Windows: su mensaje es una ventana propia (MessageBoxW).
INSTANTIATE_TEST_SUITE_P(Windows, MensajeEnPantalla, ::testing::Values(Plataforma::windows));

}  // namespace
}  // namespace trovak::pruebas
