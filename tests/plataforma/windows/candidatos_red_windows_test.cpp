// Capa de plataforma de Windows: adaptadores con puerta de enlace. scripts/compilar-windows
// corre las pruebas en un espacio de red propio con una pareja veth cuyos dos extremos están
// en él (nada sale) y una ruta por defecto por trovak0 hacia 10.77.0.1.
#include <gtest/gtest.h>

#include "comun/contexto.h"
#include "plataforma/red.h"

namespace trovak {
namespace {

using namespace plataforma;

TEST(AdaptadoresWindows, LaRutaPorDefectoDelEspacioDeLaPrueba) {
  const auto adaptadores = adaptadoresConGateway(Contexto::raiz());
  ASSERT_EQ(adaptadores.size(), 1u);
  EXPECT_EQ(adaptadores[0].Gateway, (DireccionIP{10, 77, 0, 1}));
  EXPECT_EQ(adaptadores[0].Tipo, "cable");
  // Wine da 0 como velocidad (sin dato); Windows da la del adaptador.
  EXPECT_NE(adaptadores[0].BitsPorSegundo, std::optional<std::uint64_t>(0));

  auto terminado = Contexto::raiz()->hijo();
  terminado->cancelar();
  EXPECT_TRUE(adaptadoresConGateway(terminado).empty());
}

}  // namespace
}  // namespace trovak
