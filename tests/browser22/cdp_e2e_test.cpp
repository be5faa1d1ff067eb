// Casos de extremo a extremo propios del motor de DevTools, con el chromium de Debian bajo
// Xvfb dentro de un banco de red creado por la prueba: la persona cierra la ventana del
// navegador a mitad de la medición, o la mueve (la de control la sigue y queda encima).
#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "escritorio_e2e.h"
#include "ingreso/lector_json.h"
#include "ingreso/reporte_vistas.h"
#include "ingreso/validacion_vistas.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace trovak::pruebas {
namespace {

struct Geometria {
  int x = 0, y = 0, ancho = 0, alto = 0;
};

constexpr const char* kTituloPaginas = "^(Ingreso|Inicio)$";  // la ventana de chromium con el ERP

class MotorCDPE2E : public NavegadorEnBanco {
 protected:
  void SetUp() override {
    for (const char* p : {"chromium", "certutil", "xprop", "xwininfo", "import"})
      if (!existePrograma(p)) GTEST_SKIP() << "falta " << p << " (scripts/instalar-dependencias --pruebas)";
    NavegadorEnBanco::SetUp();
  }

  // Arranca el navegador privado y pulsa Iniciar; da su ventana de control y la de chromium
  // con la página de ingreso ya pedida.
  void medir(std::string& control, std::string& pagina) {
    lanzar();
    control = ventana(kTituloControl);
    ASSERT_FALSE(control.empty()) << "no apareció la ventana de control";
    teclas(control, "alt+i");
    ASSERT_TRUE(esperarPedido("/v4/web/login.php", 30s));
    pagina = ventana(kTituloPaginas);
    ASSERT_FALSE(pagina.empty()) << "no apareció la ventana de chromium";
  }

  // Posición y tamaño de una ventana según X.
  Geometria geometria(const std::string& id) {
    std::istringstream s(x({"xdotool", "getwindowgeometry", "--shell", id}).salida);
    std::map<std::string, int> v;
    for (std::string l; std::getline(s, l);) {
      const auto igual = l.find('=');
      if (igual != std::string::npos && l.substr(0, igual) != "SCREEN")
        v[l.substr(0, igual)] = std::stoi(l.substr(igual + 1));
    }
    return {v["X"], v["Y"], v["WIDTH"], v["HEIGHT"]};
  }

  // Las ventanas de primer nivel de X de abajo arriba (xwininfo las lista de arriba abajo).
  std::vector<unsigned long> apiladas() {
    std::istringstream s(x({"xwininfo", "-root", "-children"}).salida);
    std::vector<unsigned long> r;
    for (std::string l; std::getline(s, l);) {
      const auto p = l.find("0x");
      if (p == std::string::npos || l.find("child") != std::string::npos ||
          l.find("Root") != std::string::npos || l.find("Parent") != std::string::npos)
        continue;
      r.insert(r.begin(), std::stoul(l.substr(p), nullptr, 16));
    }
    return r;
  }
  // true si la ventana `arriba` está por encima de `abajo`.
  bool encima(const std::string& arriba, const std::string& abajo) {
    const auto v = apiladas();
    const auto a = std::find(v.begin(), v.end(), std::stoul(arriba)),
               b = std::find(v.begin(), v.end(), std::stoul(abajo));
    return a != v.end() && b != v.end() && a > b;
  }
};

TEST_F(MotorCDPE2E, LaVentanaDeControlSigueALaDelNavegadorYQuedaEncima) {
  std::string control, pagina;
  ASSERT_NO_FATAL_FAILURE(medir(control, pagina));
  std::this_thread::sleep_for(1s);  // colocada y encontrada en los tics siguientes

  // Debajo de la de control, de su ancho; la de control, transitoria de ella y encima.
  const Geometria c0 = geometria(control), p0 = geometria(pagina);
  EXPECT_EQ(p0.x, c0.x);
  EXPECT_EQ(p0.y, c0.y + c0.alto);
  EXPECT_EQ(p0.ancho, c0.ancho);
  const std::string transitoria = x({"xprop", "-id", control, "WM_TRANSIENT_FOR"}).salida;
  const auto hex = transitoria.find("0x");
  ASSERT_NE(hex, std::string::npos) << transitoria;
  EXPECT_EQ(std::stoul(transitoria.substr(hex), nullptr, 16), std::stoul(pagina)) << transitoria;
  EXPECT_TRUE(encima(control, pagina));

  // La persona pone el navegador delante y lo lleva a otro sitio, dos veces: la de control
  // la sigue justo encima y vuelve a quedar sobre ella.
  for (const auto& [px, py] : {std::pair{260, 430}, std::pair{40, 300}}) {
    SCOPED_TRACE(std::to_string(px) + "," + std::to_string(py));
    x({"xdotool", "windowraise", pagina, "windowmove", "--sync", pagina, std::to_string(px),
       std::to_string(py)});
    Geometria c;
    for (int i = 0; i < 30; ++i, std::this_thread::sleep_for(100ms)) {
      c = geometria(control);
      if (c.x == px && c.y == py - c0.alto && encima(control, pagina)) break;
    }
    EXPECT_EQ(c.x, px);
    EXPECT_EQ(c.y, py - c0.alto);
    EXPECT_TRUE(encima(control, pagina));
  }
  fs::create_directories(TROVAK_DIR_ARTEFACTOS);
  x({"import", "-window", "root", std::string(TROVAK_DIR_ARTEFACTOS) + "/ventanas-juntas.png"});

  teclas(control, "alt+c");
  EXPECT_EQ(banco_->esperar(pid_, 20s), std::optional<int>(0));
}

TEST_F(MotorCDPE2E, CerrarLaVentanaDelNavegadorTerminaLaMedicionYDejaGuardarLoMedido) {
  std::string control, pagina;
  ASSERT_NO_FATAL_FAILURE(medir(control, pagina));
  teclas(pagina, "ctrl+w");  // la persona cierra la ventana del navegador

  // Chromium se va; la ventana de control sigue abierta con la medición terminada.
  for (int i = 0; i < 50 && !x({"xdotool", "search", "--name", kTituloPaginas}).salida.empty(); ++i)
    std::this_thread::sleep_for(100ms);
  EXPECT_EQ(x({"xdotool", "search", "--name", kTituloPaginas}).salida, "");
  EXPECT_FALSE(banco_->esperar(pid_, 1s).has_value())
      << "el navegador privado terminó con la ventana del navegador";
  fs::create_directories(TROVAK_DIR_ARTEFACTOS);
  x({"import", "-window", "root", std::string(TROVAK_DIR_ARTEFACTOS) + "/interrumpido.png"});

  // "Guardar" ya responde: se guarda lo medido, que pasa la validación del programa.
  teclas(control, "alt+g");
  const std::string pregunta = ventana(kTituloGuardar, 10s);
  ASSERT_FALSE(pregunta.empty()) << "Guardar no respondió tras el cierre del navegador";
  teclas(pregunta, "alt+s");
  ASSERT_EQ(banco_->esperar(pid_, 20s), std::optional<int>(0));
  const std::string informe = salida();
  ReporteVistasV21 r;
  const auto lectura = leerDocumentoJSONEstricto(informe, r);
  ASSERT_TRUE(lectura.ok()) << lectura.error().Texto << "\n" << informe;
  EXPECT_TRUE(validarVistasV21(r).ok()) << informe;
  EXPECT_EQ(r.Estado, "detenido");
  ASSERT_FALSE(r.Peticiones.empty());
  EXPECT_EQ(r.Peticiones.front().Paso, "entrada_v4");
}

}  // namespace
}  // namespace trovak::pruebas
