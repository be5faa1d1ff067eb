/*
 * Checks that cancellation passes from a context to its descendants but not to its parent, that a
 * child's deadline is capped by its parent's, and that waits end when the context does.
 */
#include "comun/contexto.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace trovak {
namespace {

using namespace std::chrono_literals;

TEST(Contexto, CancelarLlegaALosHijosYDespiertaEsperas) {
  auto raiz = Contexto::raiz();
  auto hijo = raiz->hijo();
  auto nieto = hijo->hijoConTiempo(1h);
  std::atomic<int> avisos{0};
  nieto->alCancelar([&] { ++avisos; });
  std::thread t([&] {
    std::this_thread::sleep_for(20ms);
    hijo->cancelar();
  });
  // The wait must return through the cancellation: the context's own deadline is 1 h away, and
  // staying under 5 s rules out the 10 s timeout.
  const auto inicio = Contexto::Reloj::now();
  EXPECT_TRUE(nieto->esperar(10s));
  EXPECT_LT(Contexto::Reloj::now() - inicio, 5s);
  // Joining first ensures cancelar has returned before the causes and the callback count are read.
  t.join();
  EXPECT_EQ(nieto->causa(), Contexto::Causa::cancelado);
  EXPECT_EQ(hijo->causa(), Contexto::Causa::cancelado);
  EXPECT_EQ(raiz->causa(), Contexto::Causa::ninguna);
  EXPECT_EQ(avisos, 1);
  hijo->cancelar();
  EXPECT_EQ(avisos, 1);
  // Un hijo creado de un contexto ya cancelado nace cancelado y avisa al instante.
  auto tardio = hijo->hijo();
  EXPECT_TRUE(tardio->terminado());
  tardio->alCancelar([&] { ++avisos; });
  EXPECT_EQ(avisos, 2);
}

TEST(Contexto, ElPlazoDelHijoNoPasaDelDelPadre) {
  auto padre = Contexto::raiz()->hijoConTiempo(30ms);
  auto hijo = padre->hijoConTiempo(1h);
  ASSERT_TRUE(hijo->plazo().has_value());
  EXPECT_EQ(*hijo->plazo(), *padre->plazo());
  EXPECT_FALSE(hijo->terminado());
  EXPECT_TRUE(hijo->esperar(10s));
  EXPECT_EQ(hijo->causa(), Contexto::Causa::plazoVencido);
  EXPECT_EQ(*hijo->restante(), Contexto::Reloj::duration::zero());
  // Una espera más corta que el plazo vuelve sin que el contexto termine.
  auto largo = Contexto::raiz()->hijoConTiempo(1h);
  EXPECT_FALSE(largo->esperar(5ms));
}

}  // namespace
}  // namespace trovak
