// El transporte del motor de DevTools sobre el tubo privado de un hijo de Windows (el de
// Microsoft Edge), contra el programa de prueba tubo_prueba, que contesta cada mensaje
// terminado en NUL por su descriptor 4.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "cdp/tubo_hijo.h"

namespace trovak::browser22::cdp {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::shared_ptr<plataforma::HijoConTubo> arrancarPrueba() {
  plataforma::OrdenPrograma o;
  o.Programa = fs::path(TROVAK_TUBO_PRUEBA);
  o.Carpeta = fs::temp_directory_path();
  o.Entorno = {"SystemRoot=C:\\windows"};
  return plataforma::arrancarConTubo(o);
}

TEST(TuboHijo, MensajesEnterosEnOrdenYFinCuandoElHijoTermina) {
  auto hijo = arrancarPrueba();
  ASSERT_TRUE(hijo);
  TuboHijo tubo(hijo);
  // Varios mensajes seguidos, uno de 300 KB (más que un bloque del tubo), llegan enteros y en
  // su orden.
  ASSERT_TRUE(tubo.enviar("eco:{\"id\":1}"));
  ASSERT_TRUE(tubo.enviar("inundar:300000"));
  ASSERT_TRUE(tubo.enviar("eco:{\"id\":2,\"texto\":\"ñandú\"}"));
  Recepcion r = tubo.recibir(10s);
  ASSERT_EQ(r.estado, Recepcion::Estado::mensaje);
  EXPECT_EQ(r.texto, "{\"id\":1}");
  r = tubo.recibir(10s);
  ASSERT_EQ(r.estado, Recepcion::Estado::mensaje);
  EXPECT_EQ(r.texto, std::string(300000, 'x'));
  r = tubo.recibir(10s);
  ASSERT_EQ(r.estado, Recepcion::Estado::mensaje);
  EXPECT_EQ(r.texto, "{\"id\":2,\"texto\":\"ñandú\"}");

  // Sin nada pendiente, la espera vence; cuando el hijo termina, fin y ya no se le escribe.
  EXPECT_EQ(tubo.recibir(100ms).estado, Recepcion::Estado::plazo);
  ASSERT_TRUE(tubo.enviar("salir:0"));
  EXPECT_EQ(tubo.recibir(10s).estado, Recepcion::Estado::fin);
  EXPECT_EQ(tubo.recibir(10ms).estado, Recepcion::Estado::fin);
  EXPECT_EQ(hijo->esperar(5s), 0);
  EXPECT_FALSE(tubo.enviar("eco:tarde"));
}

}  // namespace
}  // namespace trovak::browser22::cdp
