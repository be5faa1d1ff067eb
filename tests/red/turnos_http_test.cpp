#include "red/turnos_http.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include "comun/contexto.h"

namespace trovak {
namespace {

// Conexión falsa: cuenta sus cierres y lleva un número para reconocerla.
struct ConexionFalsa {
  int numero;
  int* cierres;
  ~ConexionFalsa() { ++*cierres; }
};
using Conexion = std::unique_ptr<ConexionFalsa>;
using Turnos = TurnosHTTP<Conexion>;

AjustesClienteHTTP ajustes(bool mantener, int porHost, int ociosasTotales = 4) {
  AjustesClienteHTTP a;
  a.MantenerConexion = mantener;
  a.ConexionesPorHost = porHost;
  a.OciosasTotales = ociosasTotales;
  return a;
}

ContextoPtr conPlazo(int ms) { return Contexto::raiz()->hijoConTiempo(std::chrono::milliseconds(ms)); }

TEST(TurnosHTTP, ComoMuchoElTopeDeTurnosPorHost) {
  Turnos turnos(ajustes(false, 2));
  auto uno = turnos.tomar("a:443", Contexto::raiz());
  auto dos = turnos.tomar("a:443", Contexto::raiz());
  ASSERT_TRUE(uno && dos);
  // El tercero en el mismo host espera hasta que vence su contexto; otro host no espera.
  EXPECT_FALSE(turnos.tomar("a:443", conPlazo(50)));
  EXPECT_TRUE(turnos.tomar("b:443", conPlazo(50)));
  uno.reset();
  EXPECT_TRUE(turnos.tomar("a:443", conPlazo(50)));
}

TEST(TurnosHTTP, QuienEsperaRecibeElTurnoQueSeDevuelve) {
  Turnos turnos(ajustes(false, 1));
  auto primero = turnos.tomar("a:443", Contexto::raiz());
  ASSERT_TRUE(primero);
  bool obtenido = false;
  std::thread espera([&] { obtenido = turnos.tomar("a:443", conPlazo(5'000)).has_value(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  primero.reset();
  espera.join();
  EXPECT_TRUE(obtenido);
}

TEST(TurnosHTTP, UnContextoTerminadoNoObtieneTurno) {
  Turnos turnos(ajustes(false, 2));
  ContextoPtr ctx = Contexto::raiz()->hijo();
  ctx->cancelar();
  EXPECT_FALSE(turnos.tomar("a:443", ctx));
}

// Qué conexión se entrega a la muestra siguiente según los ajustes.
TEST(TurnosHTTP, ConexionGuardadaParaLaMuestraSiguiente) {
  struct Caso {
    const char* nombre;
    bool mantener;
    int ociosasTotales;
    std::chrono::seconds vida;
    bool reutilizada;  // la segunda muestra del primer host recibe la conexión guardada
    int cierresAlDevolver;
  };
  const Caso casos[] = {
      {"mantiene conexiones", true, 4, std::chrono::seconds(90), true, 0},
      {"conexión nueva por petición: se cierra al devolver", false, 4, std::chrono::seconds(90), false, 2},
      {"tope total de ociosas: el segundo host no guarda", true, 1, std::chrono::seconds(90), true, 1},
      {"ociosa vencida: no se entrega", true, 4, std::chrono::seconds(0), false, 0},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    int cierres = 0;
    AjustesClienteHTTP a = ajustes(c.mantener, 1, c.ociosasTotales);
    a.VidaOciosa = c.vida;
    {
      Turnos turnos(a);
      for (const char* host : {"a:443", "b:443"}) {
        auto t = turnos.tomar(host, Contexto::raiz());
        ASSERT_TRUE(t);
        EXPECT_FALSE(t->tomarOciosa());
        t->guardar(Conexion(new ConexionFalsa{7, &cierres}));
      }
      EXPECT_EQ(cierres, c.cierresAlDevolver);
      if (c.vida.count() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      auto t = turnos.tomar("a:443", Contexto::raiz());
      ASSERT_TRUE(t);
      Conexion ociosa = t->tomarOciosa();
      EXPECT_EQ(ociosa != nullptr, c.reutilizada);
      if (ociosa) {
        EXPECT_EQ(ociosa->numero, 7);
      }
    }
    // Al final todas las conexiones quedaron cerradas, ninguna dos veces.
    EXPECT_EQ(cierres, 2);
  }
}

TEST(TurnosHTTP, CerrarOciosasCierraLasGuardadas) {
  int cierres = 0;
  Turnos turnos(ajustes(true, 1));
  for (const char* host : {"a:443", "b:443"}) {
    auto t = turnos.tomar(host, Contexto::raiz());
    ASSERT_TRUE(t);
    t->guardar(Conexion(new ConexionFalsa{1, &cierres}));
  }
  EXPECT_EQ(cierres, 0);
  turnos.cerrarOciosas();
  EXPECT_EQ(cierres, 2);
  auto t = turnos.tomar("a:443", Contexto::raiz());
  ASSERT_TRUE(t);
  EXPECT_FALSE(t->tomarOciosa());
}

}  // namespace
}  // namespace trovak
