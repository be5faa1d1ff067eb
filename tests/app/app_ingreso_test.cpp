// La medición de ingreso dentro de App: mientras una ventana privada está abierta no empieza
// una corrida de red, la página no puede cerrar el programa, el vigilante no lo cierra y la
// parada ordenada espera a que la ventana termine.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/app.h"
#include "app/enrutador.h"
#include "app/rutas.h"

namespace trovak {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

Peticion peticion(std::string metodo, std::string camino, std::string cuerpo = "") {
  Peticion p;
  p.Metodo = std::move(metodo);
  p.Ruta = std::move(camino);
  p.Cabeceras.emplace_back("Content-Type", "application/json");
  p.Cuerpo = std::move(cuerpo);
  return p;
}

// App cuyo navegador privado es un lanzador que espera a que la prueba cierre la ventana.
class AppIngreso : public ::testing::Test {
 protected:
  std::mutex mu;
  std::condition_variable cv;
  bool ventanaCerrada = false;
  std::atomic<std::int64_t> avance{0};
  std::unique_ptr<App> app;
  std::unique_ptr<Enrutador> rutas;

  void SetUp() override {
    AjustesApp a;
    a.Reloj = [this] { return std::chrono::steady_clock::now() + std::chrono::nanoseconds(avance.load()); };
    a.Ingreso.Soportado = true;
    a.Ingreso.runner = [this](const ContextoPtr&, const std::string&, const std::string&) {
      std::unique_lock<std::mutex> l(mu);
      cv.wait(l, [this] { return ventanaCerrada; });
      return SalidaNavegador{};
    };
    app = std::make_unique<App>(a);
    rutas = std::make_unique<Enrutador>(tablaRutas(*app));
  }
  void TearDown() override { cerrarVentana(); }
  void cerrarVentana() {
    {
      std::lock_guard<std::mutex> l(mu);
      ventanaCerrada = true;
    }
    cv.notify_all();
  }
  json estado() { return json::parse(rutas->atender(peticion("GET", "/api/v22/estado")).Cuerpo); }
  Respuesta atender(const char* metodo, const char* camino, const std::string& cuerpo = "") {
    return rutas->atender(peticion(metodo, camino, cuerpo));
  }
};

TEST_F(AppIngreso, UnaVentanaAbiertaBloqueaLaRedLaSalidaYElVigilante) {
  const Respuesta r =
      atender("POST", "/api/v22/iniciar",
              R"({"sesion":"","enlace":"cable","consentimiento":true,"corrida_anterior":""})");
  ASSERT_EQ(r.Estado, 200) << r.Cuerpo;
  EXPECT_EQ(estado()["estado"], "en_curso");

  const Respuesta red =
      atender("POST", "/api/v2/iniciar", R"({"duracion_min":2,"intervalo_s":30,"confirmar_medicion":true})");
  EXPECT_EQ(red.Estado, 409);
  EXPECT_EQ(json::parse(red.Cuerpo)["error"],
            "La ventana de ingreso está activa o el programa se está cerrando.");
  const Respuesta salir = atender("POST", "/api/salir");
  EXPECT_EQ(salir.Estado, 409);
  avance = std::chrono::nanoseconds(1h).count();
  EXPECT_FALSE(app->revisarInactividad());
  EXPECT_FALSE(app->estaCerrando());

  // La parada ordenada espera a la ventana; mientras, no se admite otra medición.
  std::thread parada([this] { app->terminar(); });
  EXPECT_FALSE(app->senalSalir().esperarPor(200ms));
  EXPECT_TRUE(app->estaCerrando());
  cerrarVentana();
  EXPECT_TRUE(app->senalSalir().esperarPor(5s));
  parada.join();
  const json e = estado();
  EXPECT_FALSE(e["corriendo"].get<bool>());
  EXPECT_EQ(e["estado"], "sin_reporte");
  const Respuesta otra =
      atender("POST", "/api/v22/iniciar",
              R"({"sesion":"","enlace":"cable","consentimiento":true,"corrida_anterior":""})");
  EXPECT_EQ(otra.Estado, 409);
  EXPECT_EQ(json::parse(otra.Cuerpo)["error"], "Termine la medición en curso antes de abrir otra ventana.");
}

}  // namespace
}  // namespace trovak
