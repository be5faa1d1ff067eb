// pulsometrix.exe arrancado desde una consola, como desde cmd: el programa es de ventanas y no
// recibe los flujos de la consola; se une a la de su padre y escribe en ella la dirección de
// --sin-ventana, la ayuda y los errores de las opciones. El padre es consola_padre (gemelos/),
// con su propia ventana de consola en un Xvfb del cliente del banco; copia a un archivo el texto
// de su consola y el código de salida del programa. La captura queda en artefactos/windows/.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "../../apoyo/archivos.h"
#include "corrida_programa.h"
#include "pantalla_windows.h"

namespace trovak::pruebas {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using prueba::leerArchivo;

class ConsolaWindows : public PantallaWindows {
 protected:
  // Arranca consola_padre con pulsometrix.exe y `opciones`; el texto de su consola va a
  // `salida_`. El pid de consola_padre, o -1.
  pid_t arrancar(const std::string& nombre, const std::vector<std::string>& opciones) {
    std::string error;
    const std::vector<std::string> programa = banco_->ordenProgramaWindows(error);
    std::vector<std::string> orden = banco_->ordenWindows("consola_padre", error);
    EXPECT_FALSE(programa.empty() || orden.empty()) << error;
    if (programa.empty() || orden.empty()) return -1;
    salida_ = fs::path(banco_->carpeta()) / (nombre + ".txt");
    orden.insert(orden.begin(), {"env", "DISPLAY=" + display_});
    orden.insert(orden.end(), {"Z:" + salida_.string(), "Z:" + programa.back()});
    orden.insert(orden.end(), opciones.begin(), opciones.end());
    const pid_t pid = banco_->iniciar(banco_->cliente(), orden, "", 0ms, error);
    EXPECT_GE(pid, 0) << error;
    return pid;
  }

  // El texto de la consola cuando casa con `patron`, o el último visto al vencer el plazo.
  std::string esperarTexto(const std::regex& patron, std::chrono::seconds plazo = 60s) {
    const auto limite = std::chrono::steady_clock::now() + plazo;
    std::string t;
    while (std::chrono::steady_clock::now() < limite) {
      t = leerArchivo(salida_);
      if (std::regex_search(t, patron)) break;
      std::this_thread::sleep_for(100ms);
    }
    return t;
  }

  // Código de salida de pulsometrix.exe que anotó consola_padre, o -1.
  int codigoDelPrograma(pid_t padre) {
    if (banco_->esperar(padre, 60s) != 0) return -1;
    const std::string c = leerArchivo(salida_.string() + ".codigo");
    return c.empty() ? -1 : std::stoi(c);
  }

  fs::path salida_;
};

TEST_P(ConsolaWindows, LaAyudaYLosErroresDeLasOpcionesSalenEnLaConsola) {
  if (IsSkipped() || HasFatalFailure()) return;
  struct Caso {
    const char* nombre;
    std::vector<std::string> opciones;
    std::string esperado;
    int codigo;
  };
  const Caso casos[] = {
      // Hasta antes de la tilde: el msvcrt de Wine pasa a la consola cada byte por separado y
      // los caracteres de UTF-8 de dos bytes salen partidos (Windows escribe los bytes tal cual).
      {"ayuda", {"-h"}, "-sin-ventana\n        no abrir la ventana; imprime la direcci", 0},
      {"opcion-desconocida", {"--no-existe"}, "no-existe", 2},
      {"valor-mal-escrito", {"--puerto=x"}, "-puerto", 2},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    const pid_t padre = arrancar(c.nombre, c.opciones);
    ASSERT_GE(padre, 0);
    EXPECT_EQ(codigoDelPrograma(padre), c.codigo) << leerArchivo(salida_);
    EXPECT_NE(leerArchivo(salida_).find(c.esperado), std::string::npos) << leerArchivo(salida_);
  }
}

TEST_P(ConsolaWindows, SinVentanaImprimeLaDireccionEnLaConsola) {
  if (IsSkipped() || HasFatalFailure()) return;
  const pid_t padre = arrancar("sin-ventana", {"--sin-ventana", "--puerto", "0"});
  ASSERT_GE(padre, 0);
  const std::regex direccion(R"(http://127\.0\.0\.1:([0-9]+)/\?t=([0-9a-f]{36})\n)");
  const std::string texto = esperarTexto(direccion);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(texto, m, direccion)) << texto;
  // El registro también sale por la consola, sin el token.
  EXPECT_NE(texto.find("interfaz en http://127.0.0.1:" + m[1].str() + "\n"), std::string::npos) << texto;
  EXPECT_EQ(texto.find(m[2].str()), texto.find(m[0].str()) + m[0].str().find(m[2].str())) << texto;
  fs::create_directories(TROVAK_DIR_ARTEFACTOS);
  EXPECT_EQ(x({"import", "-window", "root", std::string(TROVAK_DIR_ARTEFACTOS) + "/consola-sin-ventana.png"})
                .codigo,
            0);

  const int puerto = std::stoi(m[1].str());
  const auto r =
      pedirEnCliente(*banco_, puerto,
                     "POST /api/salir HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(puerto) +
                         "\r\nX-Token: " + m[2].str() + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->estado, 200) << r->cuerpo;
  EXPECT_EQ(codigoDelPrograma(padre), 0) << leerArchivo(salida_);
  EXPECT_NE(leerArchivo(salida_).find("programa cerrado"), std::string::npos) << leerArchivo(salida_);
}

// Solo el programa de Windows: en Linux el programa hereda la terminal tal cual.
INSTANTIATE_TEST_SUITE_P(Windows, ConsolaWindows, ::testing::Values(Plataforma::windows));

}  // namespace
}  // namespace trovak::pruebas
