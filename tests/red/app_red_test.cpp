// El motor de red dentro de App: rutas, vigilante de inactividad y parada ordenada.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <nlohmann/json.hpp>

#include "app/app.h"
#include "app/enrutador.h"
#include "app/rutas.h"
#include "sondas_falsas.h"

namespace trovak {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using pruebas::esperarQue;
using pruebas::SondasFalsas;

Peticion peticion(std::string metodo, std::string camino, std::string cuerpo = "") {
  Peticion p;
  p.Metodo = std::move(metodo);
  p.Ruta = std::move(camino);
  p.Cabeceras.emplace_back("Content-Type", "application/json");
  p.Cuerpo = std::move(cuerpo);
  return p;
}

// App con el motor de red sobre sondas falsas (un segundo de corrida es uno real) y un
// reloj de visitas que la prueba adelanta.
class AppRed : public ::testing::Test {
 protected:
  SondasFalsas f;
  std::atomic<std::int64_t> avance{0};
  std::unique_ptr<App> app;
  std::unique_ptr<Enrutador> rutas;

  void SetUp() override {
    AjustesApp a;
    a.Reloj = [this] { return std::chrono::steady_clock::now() + std::chrono::nanoseconds(avance.load()); };
    a.Red = pruebas::ajustesFalsos(f, 1s);
    a.Ingreso.Soportado = true;
    a.Ingreso.runner = [](const ContextoPtr&, const std::string&, const std::string&) {
      return SalidaNavegador{};
    };
    app = std::make_unique<App>(a);
    rutas = std::make_unique<Enrutador>(tablaRutas(*app));
  }
  json estado() { return json::parse(rutas->atender(peticion("GET", "/api/v2/estado")).Cuerpo); }
  std::string iniciar(std::string corridaAnterior = "") {
    const Respuesta r = rutas->atender(
        peticion("POST", "/api/v2/iniciar",
                 R"({"duracion_min":2,"intervalo_s":30,"confirmar_medicion":true,"corrida_anterior":")" +
                     corridaAnterior + "\"}"));
    EXPECT_EQ(r.Estado, 200) << r.Cuerpo;
    return estado()["reporte"].value("corrida", "");
  }
};

TEST_F(AppRed, ElVigilanteNoCierraDuranteUnaCorrida) {
  EXPECT_EQ(rutas->atender(peticion("GET", "/api/v2/estado")).Cuerpo,
            "{\"corriendo\":false,\"version\":\"2.3.0-piloto\"}\n");
  const std::string corrida = iniciar();
  ASSERT_TRUE(estado()["corriendo"].get<bool>());
  // 240 s sin visitas (tras la gracia inicial de 60 s), con la corrida activa: el vigilante no cierra.
  avance = std::chrono::nanoseconds(300s).count();
  EXPECT_FALSE(app->revisarInactividad());
  EXPECT_FALSE(app->estaCerrando());
  // Detenida la corrida por la API, ya puede cerrar.
  const Respuesta r =
      rutas->atender(peticion("POST", "/api/v2/detener", R"({"corrida":")" + corrida + "\"}"));
  ASSERT_EQ(r.Estado, 200) << r.Cuerpo;
  ASSERT_TRUE(esperarQue([&] { return !estado()["corriendo"].get<bool>(); }));
  EXPECT_TRUE(app->revisarInactividad());
  EXPECT_TRUE(app->estaCerrando());
}

TEST_F(AppRed, NoSeAbreLaVentanaDeIngresoDuranteUnaCorrida) {
  iniciar();
  const Respuesta r = rutas->atender(
      peticion("POST", "/api/v22/iniciar",
               R"({"sesion":"","enlace":"cable","consentimiento":true,"corrida_anterior":""})"));
  EXPECT_EQ(r.Estado, 409);
  EXPECT_EQ(json::parse(r.Cuerpo)["error"], "Termine la medición en curso antes de abrir otra ventana.");
  EXPECT_EQ(json::parse(rutas->atender(peticion("GET", "/api/v22/estado")).Cuerpo)["estado"], "disponible");
}

TEST_F(AppRed, LaParadaOrdenadaDetieneLaCorrida) {
  const std::string corrida = iniciar();
  app->terminar();
  EXPECT_TRUE(app->senalSalir().cerrada());
  ASSERT_TRUE(esperarQue([&] { return !estado()["corriendo"].get<bool>(); }));
  EXPECT_EQ(estado()["reporte"]["estado"], "detenido");
  // Cerrando: no se admite otro inicio.
  const Respuesta r = rutas->atender(
      peticion("POST", "/api/v2/iniciar",
               R"({"duracion_min":2,"intervalo_s":30,"confirmar_medicion":true,"corrida_anterior":")" +
                   corrida + "\"}"));
  EXPECT_EQ(r.Estado, 409);
  EXPECT_EQ(json::parse(r.Cuerpo)["error"],
            "La ventana de ingreso está activa o el programa se está cerrando.");
}

}  // namespace
}  // namespace trovak
