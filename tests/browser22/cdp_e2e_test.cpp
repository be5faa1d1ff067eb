// Casos de extremo a extremo propios del motor de DevTools, con el chromium de Debian bajo
// Xvfb dentro de un banco de red creado por la prueba: la persona cierra la ventana del
// navegador a mitad de la medición.
#include <filesystem>
#include <optional>
#include <string>

#include "escritorio_e2e.h"
#include "ingreso/lector_json.h"
#include "ingreso/reporte_vistas.h"
#include "ingreso/validacion_vistas.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace trovak::pruebas {
namespace {

constexpr const char* kTituloPaginas = "^(Ingreso|Inicio)$";  // la ventana de chromium con el ERP

class MotorCDPE2E : public NavegadorEnBanco {
 protected:
  void SetUp() override {
    for (const char* p : {"chromium", "certutil"})
      if (!existePrograma(p)) GTEST_SKIP() << "falta " << p << " (scripts/instalar-dependencias --pruebas)";
    NavegadorEnBanco::SetUp();
  }
};

TEST_F(MotorCDPE2E, CerrarLaVentanaDelNavegadorTerminaLaMedicionYDejaGuardarLoMedido) {
  lanzar();
  const std::string control = ventana(kTituloControl);
  ASSERT_FALSE(control.empty()) << "no apareció la ventana de control";
  teclas(control, "alt+i");
  ASSERT_TRUE(esperarPedido("/v4/web/login.php", 30s));
  const std::string pagina = ventana(kTituloPaginas);
  ASSERT_FALSE(pagina.empty()) << "no apareció la ventana de chromium";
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
  EXPECT_FALSE(validarVistasV21(r).has_value()) << informe;
  EXPECT_EQ(r.Estado, "detenido");
  ASSERT_FALSE(r.Peticiones.empty());
  EXPECT_EQ(r.Peticiones.front().Paso, "entrada_v4");
}

}  // namespace
}  // namespace trovak::pruebas
