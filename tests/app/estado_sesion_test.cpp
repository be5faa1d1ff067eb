// El estado de una conexión del servidor y los turnos de petición pesada, sin sockets.
#include "app/estado_sesion.h"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/turnos_pesadas.h"

namespace trovak {
namespace {

using namespace std::chrono_literals;
using Reloj = EstadoSesion::Reloj;
using Tras = EstadoSesion::Tras;

// Espera un turno y se lo queda si aún lo espera.
struct Aspirante : AspiranteTurno {
  bool espera = true;
  std::optional<TurnoPesada> turno;
  bool esperaTurno() const override { return espera; }
  void conTurno(TurnoPesada t) override {
    if (!espera) return;
    espera = false;
    turno = std::move(t);
  }
};

TEST(EstadoSesion, QuienCedeSuSitioEnElTope) {
  constexpr auto kSinAvance = 100ms;
  const Reloj::time_point t0{1h};
  const Reloj::time_point reciente = t0 + kSinAvance - 1ms;
  const Reloj::time_point quieta = t0 + kSinAvance;
  struct Caso {
    std::string nombre;
    std::function<void(EstadoSesion&)> llevar;  // desde una conexión nueva, todo en t0
    std::optional<int> siReciente, siQuieta;
  };
  const std::vector<Caso> casos = {
      {"inactiva", [](EstadoSesion&) {}, 5, 4},
      {"petición a medias", [&](EstadoSesion& e) { e.empezarPeticion(t0); }, 5, 2},
      {"leyendo el cuerpo", [&](EstadoSesion& e) { e.leer(std::nullopt, t0); }, 5, 2},
      {"esperando turno", [&](EstadoSesion& e) { e.esperarTurno(t0); }, 5, 3},
      {"respuesta tras la que sigue", [&](EstadoSesion& e) { e.escribir(Tras::otraPeticion, t0); },
       std::nullopt, 1},
      {"última respuesta", [&](EstadoSesion& e) { e.escribir(Tras::cerrar, t0); }, std::nullopt, 0},
      {"negativa", [&](EstadoSesion& e) { e.escribir(Tras::cerrarError, t0); }, std::nullopt, 0},
      {"descartando", [&](EstadoSesion& e) { e.descartar(t0); }, 0, 0},
      {"atendiendo", [&](EstadoSesion& e) { e.atender(t0); }, std::nullopt, std::nullopt},
      {"cerrada", [](EstadoSesion& e) { EXPECT_TRUE(e.cerrar()); }, std::nullopt, std::nullopt},
      {"ya liberada", [](EstadoSesion& e) { e.liberar(); }, std::nullopt, std::nullopt},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    EstadoSesion e(t0);
    c.llevar(e);
    const auto r = e.candidata(reciente, kSinAvance);
    const auto q = e.candidata(quieta, kSinAvance);
    ASSERT_EQ(r.has_value(), c.siReciente.has_value());
    ASSERT_EQ(q.has_value(), c.siQuieta.has_value());
    if (r) {
      EXPECT_EQ(*r, std::pair(*c.siReciente, t0));
    }
    if (q) {
      EXPECT_EQ(*q, std::pair(*c.siQuieta, t0));
    }
  }
}

// Una petición a medias cuenta desde su primer byte, no desde la espera que la precedió.
TEST(EstadoSesion, LaPeticionCuentaDesdeSuPrimerByte) {
  const Reloj::time_point t0{1h};
  EstadoSesion e(t0);
  e.empezarPeticion(t0 + 50ms);
  EXPECT_EQ(e.desde(), t0);
  EXPECT_EQ(e.candidata(t0 + 120ms, 100ms), std::pair(5, t0 + 50ms));
  EXPECT_EQ(e.candidata(t0 + 150ms, 100ms), std::pair(2, t0 + 50ms));
}

TEST(TurnosPesadas, ComoMuchoElMaximoYLosDemasEnOrden) {
  boost::asio::io_context ioc;
  const std::atomic<bool> finalizado{false};
  TurnosPesadas turnos(ioc, 2, finalizado);
  auto a = std::make_shared<Aspirante>(), b = std::make_shared<Aspirante>();
  auto c = std::make_shared<Aspirante>(), d = std::make_shared<Aspirante>();
  auto e = std::make_shared<Aspirante>();
  for (const auto& s : {a, b, c, d, e}) turnos.pedir(s);
  EXPECT_TRUE(a->turno && b->turno);  // libres: dentro de la llamada
  EXPECT_FALSE(c->turno || d->turno || e->turno);
  EXPECT_EQ(turnos.enCurso(), 2u);

  c->espera = false;  // venció su espera: se salta
  d.reset();          // cerrada: se salta
  a->turno.reset();
  EXPECT_FALSE(e->turno);  // llega fuera de la llamada que lo devuelve
  ioc.run();
  ioc.restart();
  EXPECT_TRUE(e->turno);
  EXPECT_FALSE(c->turno);
  EXPECT_EQ(turnos.enCurso(), 2u);

  b->turno.reset();
  e->turno.reset();
  ioc.run();
  EXPECT_EQ(turnos.enCurso(), 0u);
}

// El turno pasa de la lectura del cuerpo al manejador y vuelve al escribir la respuesta o al
// cerrar; uno que llega a quien ya no lo espera vuelve solo.
TEST(TurnosPesadas, LaFaseDeLaConexionLoDevuelve) {
  boost::asio::io_context ioc;
  const std::atomic<bool> finalizado{false};
  TurnosPesadas turnos(ioc, 1, finalizado);
  const Reloj::time_point t0{1h};
  const auto conTurno = [&](std::function<void(EstadoSesion&)> luego) {
    auto s = std::make_shared<Aspirante>();
    turnos.pedir(s);
    EXPECT_TRUE(s->turno);
    EstadoSesion e(t0);
    e.leer(std::move(s->turno), t0);
    EXPECT_TRUE(e.conTurno());
    e.atender(t0);
    EXPECT_TRUE(e.conTurno());
    EXPECT_EQ(turnos.enCurso(), 1u);
    luego(e);
    EXPECT_FALSE(e.conTurno());
    EXPECT_EQ(turnos.enCurso(), 0u);
  };
  conTurno([&](EstadoSesion& e) { e.escribir(Tras::otraPeticion, t0); });
  conTurno([](EstadoSesion& e) { EXPECT_TRUE(e.cerrar()); });

  auto dentro = std::make_shared<Aspirante>(), tarde = std::make_shared<Aspirante>();
  auto otra = std::make_shared<Aspirante>();
  for (const auto& s : {dentro, tarde, otra}) turnos.pedir(s);
  dentro->turno.reset();  // va hacia `tarde`, que deja de esperar antes de que llegue
  tarde->espera = false;
  ioc.run();
  EXPECT_FALSE(tarde->turno);
  EXPECT_TRUE(otra->turno);
  EXPECT_EQ(turnos.enCurso(), 1u);
}

}  // namespace
}  // namespace trovak
