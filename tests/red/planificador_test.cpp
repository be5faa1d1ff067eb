#include "red/planificador.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <latch>
#include <string>
#include <vector>

#include "red/motor.h"
#include "sondas_falsas.h"

namespace trovak {
namespace {

using namespace std::chrono_literals;
using pruebas::ajustesFalsos;
using pruebas::esperarQue;
using pruebas::SondasFalsas;

std::vector<std::int64_t> numeros(const ReporteV2& r) {
  std::vector<std::int64_t> n;
  for (const CicloV2& c : r.Ciclos) n.push_back(c.Numero);
  return n;
}

std::vector<std::string> claves(const CicloV2& c) {
  std::vector<std::string> k;
  for (const MuestraV2& m : c.Muestras) k.push_back(m.Destino + "/" + m.Modo);
  return k;
}

// Arranca una corrida y espera a que termine; devuelve su informe.
ReporteV2 correr(motorV2& m, std::int64_t duracion, std::int64_t intervalo, bool ruta = false,
                 bool mtu = false) {
  EXPECT_TRUE(m.iniciar(duracion, intervalo, ruta, mtu, false, "").ok());
  EXPECT_TRUE(esperarQue([&] { return !m.ocupado(); }, 30s));
  return *m.estado().Reporte;
}

TEST(PlanificadorCiclos, RejillaDeDosMinutosCadaSesentaSegundos) {
  SondasFalsas f;
  motorV2 m(ajustesFalsos(f, 10ms));
  const ReporteV2 r = correr(m, 2, 60);
  EXPECT_EQ(numeros(r), (std::vector<std::int64_t>{1, 2}));
  EXPECT_EQ(r.Estado, "completado");
  ASSERT_TRUE(r.RelojInicio && r.RelojFin);
  EXPECT_EQ(f.relojes, 2);
  EXPECT_EQ(f.clientes, 1);
  ASSERT_TRUE(r.FinUTC);
  // El segundo ciclo empieza una ranura (600 ms) después del primero.
  const double entre = diferenciaMs(r.Ciclos[1].InicioUTC, r.Ciclos[0].InicioUTC);
  EXPECT_GE(entre, 590);
  EXPECT_LT(entre, 900);
  // Cada ciclo tiene el intervalo menos un segundo: 590 ms.
  std::lock_guard<std::mutex> l(f.mu);
  ASSERT_EQ(f.restantesCiclo.size(), 2u);
  for (auto rest : f.restantesCiclo) {
    EXPECT_LE(rest, 590ms);
    EXPECT_GT(rest, 450ms);
  }
  EXPECT_TRUE(r.Rutas.empty());
  EXPECT_FALSE(r.MTU);
}

TEST(PlanificadorCiclos, CicloQueSeAlargaGastaElNumeroDeLaRanuraPerdida) {
  SondasFalsas f;
  // El primer ciclo dura 400 ms (más de su ranura de 300 ms: la sonda ignora su plazo).
  f.alMedirRed = [](const ContextoPtr&) {};
  f.alMedirHTTP = [](const ContextoPtr&, std::string_view destino, std::string_view modo,
                     std::int64_t ciclo) {
    if (ciclo == 1 && destino == "google" && modo == "nueva") std::this_thread::sleep_for(400ms);
  };
  motorV2 m(ajustesFalsos(f, 10ms));
  const ReporteV2 r = correr(m, 2, 30);
  // Ranuras a 0, 300, 600 y 900 ms: la de 300 ms se pierde y su número (2) también.
  EXPECT_EQ(numeros(r), (std::vector<std::int64_t>{1, 3, 4}));
  const double entre = diferenciaMs(r.Ciclos[1].InicioUTC, r.Ciclos[0].InicioUTC);
  EXPECT_GE(entre, 590);
  EXPECT_EQ(r.Estado, "completado");
}

TEST(PlanificadorCiclos, CicloConCincoTareasALaVezYMuestrasOrdenadas) {
  SondasFalsas f;
  // Las cuatro primeras muestras y la red se esperan entre sí: si no corrieran a la vez,
  // ninguna pasaría de la barrera y el ciclo quedaría sin muestras correctas.
  std::latch barrera(5);
  auto cruzar = [&barrera] {
    barrera.count_down();
    return esperarQue([&] { return barrera.try_wait(); }, 5s);
  };
  std::atomic<int> cruces{0};
  f.alMedirHTTP = [&](const ContextoPtr&, std::string_view destino, std::string_view modo, std::int64_t) {
    if (modo == "nueva" && cruzar()) ++cruces;
    // La de cloudflare acaba la última, para que el orden venga del ordenamiento.
    if (destino == "cloudflare") std::this_thread::sleep_for(20ms);
  };
  f.alMedirRed = [&](const ContextoPtr&) {
    if (cruzar()) ++cruces;
  };
  const ContextoPtr ciclo = Contexto::raiz()->hijoConTiempo(29s);
  const SondasMotor s = f.sondas();
  const CicloV2 c = tomarCicloV2(ciclo, nullptr, nullptr, 7, s);
  EXPECT_EQ(cruces, 5);
  EXPECT_EQ(c.Numero, 7);
  EXPECT_EQ(claves(c), (std::vector<std::string>{"cloudflare/nueva", "erp/nueva", "erp/reutilizada",
                                                 "estatico/nueva", "google/nueva"}));
  for (const MuestraV2& m : c.Muestras) EXPECT_EQ(m.Ciclo, 7);
  EXPECT_EQ(c.Red.Tipo, "cable");
  EXPECT_LE(c.InicioUTC, c.FinUTC);
}

TEST(PlanificadorCiclos, LaMuestraReutilizadaVaDespuesDeLaNueva) {
  SondasFalsas f;
  std::mutex mu;
  std::vector<std::string> orden;
  f.alMedirHTTP = [&](const ContextoPtr&, std::string_view destino, std::string_view modo, std::int64_t) {
    if (destino != "erp") return;
    {
      std::lock_guard<std::mutex> l(mu);
      orden.push_back(std::string(modo) + "+");
    }
    std::this_thread::sleep_for(30ms);
    std::lock_guard<std::mutex> l(mu);
    orden.push_back(std::string(modo) + "-");
  };
  const SondasMotor s = f.sondas();
  tomarCicloV2(Contexto::raiz()->hijoConTiempo(29s), nullptr, nullptr, 1, s);
  EXPECT_EQ(orden, (std::vector<std::string>{"nueva+", "nueva-", "reutilizada+", "reutilizada-"}));
}

TEST(PlanificadorCiclos, ParadaDuranteLaEspera) {
  SondasFalsas f;
  motorV2 m(ajustesFalsos(f, 10ms));
  ASSERT_TRUE(m.iniciar(2, 60, false, false, false, "").ok());
  ASSERT_TRUE(esperarQue([&] { return m.estado().Reporte->Ciclos.size() == 1; }));
  const std::string corrida = m.estado().Reporte->Corrida;
  ASSERT_TRUE(m.detenerCorrida(corrida).ok());
  ASSERT_TRUE(esperarQue([&] { return !m.ocupado(); }, 2s)) << "la espera no se cortó";
  const ReporteV2 r = *m.estado().Reporte;
  EXPECT_EQ(numeros(r), (std::vector<std::int64_t>{1}));
  EXPECT_EQ(r.Estado, "detenido");
  EXPECT_TRUE(r.RelojInicio);
  EXPECT_FALSE(r.RelojFin);
  EXPECT_TRUE(r.FinUTC);
  EXPECT_EQ(f.relojes, 1);
}

TEST(PlanificadorCiclos, ParadaDuranteUnCiclo) {
  SondasFalsas f;
  // La muestra nueva del ERP no acaba hasta que el ciclo termina.
  std::atomic<bool> enCiclo{false};
  f.alMedirHTTP = [&](const ContextoPtr& ctx, std::string_view destino, std::string_view modo, std::int64_t) {
    if (destino == "erp" && modo == "nueva") {
      enCiclo = true;
      ctx->esperar(1h);
    }
  };
  motorV2 m(ajustesFalsos(f, 1s));  // tiempo real: el ciclo tiene 29 s
  ASSERT_TRUE(m.iniciar(2, 30, false, false, false, "").ok());
  // Las otras tres muestras ya terminaron bien; la nueva del ERP sigue abierta.
  ASSERT_TRUE(esperarQue([&] { return enCiclo.load() && f.muestrasHechas == 3; }));
  EXPECT_TRUE(m.estado().Reporte->Ciclos.empty());
  ASSERT_TRUE(m.detenerCorrida(m.estado().Reporte->Corrida).ok());
  ASSERT_TRUE(esperarQue([&] { return !m.ocupado(); }, 2s));
  const ReporteV2 r = *m.estado().Reporte;
  EXPECT_EQ(r.Estado, "detenido");
  EXPECT_FALSE(r.RelojFin);
  ASSERT_EQ(r.Ciclos.size(), 1u);
  // El ciclo cortado se guarda, sin la muestra reutilizada y con la nueva del ERP cancelada.
  const CicloV2& c = r.Ciclos[0];
  EXPECT_EQ(claves(c),
            (std::vector<std::string>{"cloudflare/nueva", "erp/nueva", "estatico/nueva", "google/nueva"}));
  EXPECT_EQ(c.Muestras[1].FaseError, "cancelado");
  for (std::size_t i : {0u, 2u, 3u}) EXPECT_TRUE(c.Muestras[i].OK) << c.Muestras[i].Destino;
}

TEST(PlanificadorCiclos, RutaYMTUSegunLoPedido) {
  struct Caso {
    bool ruta, mtu;
    int rutas;  // recorridos esperados en 2 minutos
    bool conMTU;
  };
  const Caso casos[] = {{false, true, 0, true}, {true, false, 1, false}, {true, true, 1, true}};
  for (const Caso& c : casos) {
    SCOPED_TRACE(std::to_string(c.ruta) + "/" + std::to_string(c.mtu));
    SondasFalsas f;
    motorV2 m(ajustesFalsos(f, 10ms));
    const ReporteV2 r = correr(m, 2, 30, c.ruta, c.mtu);
    EXPECT_EQ(r.Estado, "completado");
    EXPECT_EQ(static_cast<int>(r.Rutas.size()), c.rutas);
    EXPECT_EQ(r.MTU.has_value(), c.conMTU);
    EXPECT_EQ(f.mtus, c.conMTU ? 1 : 0);
    EXPECT_EQ(r.Ciclos.size(), 4u);
  }
}

TEST(PlanificadorCiclos, RecorridoCadaCincoMinutosYMTUUnaVez) {
  SondasFalsas f;
  // Ranuras de 600 ms: holgura para que ningún ciclo se alargue hasta perder la siguiente en
  // una máquina cargada o con sanitizadores.
  motorV2 m(ajustesFalsos(f, 10ms));
  // 10 minutos: un recorrido al empezar y otro a los 300 s; el de 600 s caería en el plazo.
  const ReporteV2 r = correr(m, 10, 60, true, true);
  EXPECT_EQ(r.Rutas.size(), 2u);
  EXPECT_EQ(f.mtus, 1);
  EXPECT_EQ(r.Ciclos.size(), 10u);
}

TEST(PlanificadorCiclos, LaTareaDeRutaTerminaConLaCorrida) {
  SondasFalsas f;
  motorV2 m(ajustesFalsos(f, 1s));
  ASSERT_TRUE(m.iniciar(120, 60, true, true, false, "").ok());
  ASSERT_TRUE(esperarQue([&] { return m.estado().Reporte->MTU.has_value(); }));
  m.detener();
  // La espera de 300 s del recorrido siguiente se corta con la parada.
  ASSERT_TRUE(esperarQue([&] { return !m.ocupado(); }, 2s));
  EXPECT_EQ(m.estado().Reporte->Rutas.size(), 1u);
}

TEST(Esperar, DuracionOContexto) {
  const ContextoPtr ctx = Contexto::raiz();
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(esperar(ctx, 20ms));
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 20ms);
  std::thread cancelar([&] {
    std::this_thread::sleep_for(20ms);
    ctx->cancelar();
  });
  const auto t1 = std::chrono::steady_clock::now();
  EXPECT_TRUE(esperar(ctx, 1h));
  EXPECT_LT(std::chrono::steady_clock::now() - t1, 5s);
  cancelar.join();
}

}  // namespace
}  // namespace trovak
