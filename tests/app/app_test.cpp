// Reglas del vigilante de inactividad, de la parada y de /api/salir, con reloj manual.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "prueba_app.h"

namespace trovak {
namespace {

using namespace std::chrono_literals;

// The idle limit is exclusive: with 60 s of initial grace plus 150 s of allowed idleness, a check
// at exactly 210 s leaves the program open and one nanosecond more closes it. Each case gets its
// own clock and app, because a close is not undone between cases.
TEST(Vigilante, LimiteDeInactividadContandoLaGraciaInicial) {
  struct Caso {
    const char* nombre;
    std::chrono::nanoseconds transcurrido;  // desde la creación, sin visitas
    bool cierra;
  };
  // ultimaVisita empieza 60 s en el futuro: el límite queda en 210 s desde el arranque.
  const Caso casos[] = {
      {"recién creada", 0s, false},       {"150 s", 150s, false}, {"justo 210 s", 210s, false},
      {"210 s y 1 ns", 210s + 1ns, true}, {"215 s", 215s, true},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    prueba::RelojManual reloj;
    prueba::AppPrueba app(reloj);
    reloj.avanzar(c.transcurrido);
    EXPECT_EQ(app.revisarInactividad(), c.cierra);
    EXPECT_EQ(app.senalSalir().cerrada(), c.cierra);
    EXPECT_EQ(app.estaCerrando(), c.cierra);
    // The count is read straight after the check, so the stop has to happen within
    // revisarInactividad itself, not at some later moment.
    EXPECT_EQ(app.detenciones, c.cierra ? 1 : 0);
  }
}

// A visit restarts the count from its own time, without the initial grace: visited at 300 s, the
// app is still open at 450 s and closes at 450.001 s. Passing 210 s beforehand has no effect,
// since nothing closes until a check runs.
TEST(Vigilante, UnaVisitaReciente) {
  prueba::RelojManual reloj;
  prueba::AppPrueba app(reloj);
  reloj.avanzar(300s);
  app.registrarVisita();
  reloj.avanzar(150s);
  EXPECT_FALSE(app.revisarInactividad());
  reloj.avanzar(1ms);
  EXPECT_TRUE(app.revisarInactividad());
}

TEST(Vigilante, UnaMedicionActivaMantieneVivoElPrograma) {
  for (const bool red : {true, false}) {
    SCOPED_TRACE(red ? "red" : "ingreso");
    prueba::RelojManual reloj;
    prueba::AppPrueba app(reloj);
    (red ? app.redOcupada : app.ingresoOcupado) = [] { return true; };
    // Ten hours is far past the limit, so the busy measurement is the only thing that can keep the
    // app open.
    reloj.avanzar(10h);
    EXPECT_FALSE(app.revisarInactividad());
    EXPECT_FALSE(app.estaCerrando());
    EXPECT_FALSE(app.senalSalir().cerrada());
  }
}

TEST(Vigilante, UnaMedicionIniciadaEntreLasDosRevisionesMantieneVivoElPrograma) {
  for (const bool red : {true, false}) {
    SCOPED_TRACE(red ? "red" : "ingreso");
    prueba::RelojManual reloj;
    prueba::AppPrueba app(reloj);
    int llamadas = 0;
    // Libre en la primera revisión; ocupado al confirmar bajo el cerrojo del ciclo.
    (red ? app.redOcupada : app.ingresoOcupado) = [&] { return ++llamadas > 1; };
    reloj.avanzar(10h);
    EXPECT_FALSE(app.revisarInactividad());
    // At least two queries show that the refusal came from the later check, as the first one
    // answered "free".
    EXPECT_GE(llamadas, 2);
    EXPECT_FALSE(app.estaCerrando());
    EXPECT_FALSE(app.senalSalir().cerrada());
  }
}

TEST(Vigilante, UnaVisitaEntreLasDosRevisionesMantieneVivoElPrograma) {
  prueba::RelojManual reloj;
  prueba::AppPrueba app(reloj);
  reloj.avanzar(10h);
  int llamadas = 0;
  // The hook always reports "free", so only the visit it records at the 10 h mark can stop the
  // close; the idle time must therefore be read again after the first check.
  app.redOcupada = [&] {
    if (++llamadas == 1) app.registrarVisita();  // llega una petición durante la primera revisión
    return false;
  };
  EXPECT_FALSE(app.revisarInactividad());
  EXPECT_FALSE(app.senalSalir().cerrada());
}

TEST(Vigilante, ElBucleCierraConElPeriodoInyectadoYTerminaConSalir) {
  prueba::RelojManual reloj;
  {
    // The 2 ms period runs in real time while idleness follows the manual clock, already 1 s past
    // the limit, so the loop should close almost at once.
    prueba::AppPrueba app(reloj, 2ms);
    reloj.avanzar(211s);
    std::thread t([&] { app.vigilante(); });
    EXPECT_TRUE(app.senalSalir().esperarPor(5s));
    t.join();
  }
  {
    // Con salir ya cerrada el vigilante termina sin decidir nada.
    prueba::AppPrueba app(reloj, 2ms);
    app.terminar();
    std::thread t([&] { app.vigilante(); });
    t.join();
    // The single stop comes from terminar; the loop must not add a second one.
    EXPECT_EQ(app.detenciones, 1);
  }
}

TEST(Terminar, EsperaAlIngresoYCierraUnaSolaVezConLlamadasSimultaneas) {
  prueba::RelojManual reloj;
  prueba::AppPrueba app(reloj);
  std::atomic<int> consultas{0};
  // The counter is shared by the four threads: queries 1 to 19 answer "busy" and the 20th onwards
  // "free".
  app.ingresoOcupado = [&] { return ++consultas < 20; };  // el ingreso acaba solo tras unas esperas
  std::vector<std::thread> hilos;
  for (int i = 0; i < 4; ++i) hilos.emplace_back([&] { app.terminar(); });
  for (auto& h : hilos) h.join();
  EXPECT_TRUE(app.senalSalir().cerrada());
  EXPECT_TRUE(app.estaCerrando());
  EXPECT_EQ(app.detenciones, 1);
  EXPECT_GE(consultas, 20);
}

TEST(ApiSalir, ConIngresoActivoContesta409YNoCambiaNada) {
  prueba::RelojManual reloj;
  prueba::AppPrueba app(reloj);
  app.ingresoOcupado = [] { return true; };
  const Respuesta r = app.apiSalir(Peticion{});
  EXPECT_EQ(r.Estado, 409);
  EXPECT_EQ(r.cabecera("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(nlohmann::json::parse(r.Cuerpo)["error"],
            "Cierre primero la ventana privada de ingreso. La herramienta no cerrará su sesión a la fuerza.");
  EXPECT_FALSE(app.estaCerrando());
  // A wait is used because an accepted exit may raise the signal after the reply, which an
  // immediate look would miss.
  EXPECT_FALSE(app.senalSalir().esperarPor(100ms));
}

TEST(ApiSalir, ContestaOkYParaPocoDespuesTambienLaSegundaVez) {
  prueba::RelojManual reloj;
  prueba::AppPrueba app(reloj);
  const Respuesta r = app.apiSalir(Peticion{});
  EXPECT_EQ(r.Estado, 200);
  EXPECT_EQ(r.Cuerpo, "{\"ok\":true}\n");
  EXPECT_TRUE(app.estaCerrando());
  EXPECT_TRUE(app.senalSalir().esperarPor(5s));
  const Respuesta otra = app.apiSalir(Peticion{});
  EXPECT_EQ(otra.Estado, 200);
  EXPECT_EQ(otra.Cuerpo, "{\"ok\":true}\n");
  // Pending tasks must finish before counting, or a second stop caused by the repeated request
  // could go unnoticed.
  app.esperarTareas();
  EXPECT_EQ(app.detenciones, 1);
}

}  // namespace
}  // namespace trovak
