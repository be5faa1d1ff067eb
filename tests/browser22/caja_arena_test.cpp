#include "caja_arena.h"

#include <gtest/gtest.h>

namespace trovak::browser22 {
namespace {

TEST(CajaArena, SocketDeLaPantallaQueDebeVerElProcesoWeb) {
  struct Caso {
    TipoPantalla tipo;
    const char* nombre;
    std::optional<std::string> socket;
  };
  const Caso casos[] = {
      {TipoPantalla::x11, ":0", "/tmp/.X11-unix/X0"},
      {TipoPantalla::x11, ":99.0", "/tmp/.X11-unix/X99"},  // el monitor no cuenta
      {TipoPantalla::x11, "unix:12", "/tmp/.X11-unix/X12"},
      {TipoPantalla::x11, "localhost:10.0", ""},  // por TCP: ningún archivo que mirar
      {TipoPantalla::x11, "", std::nullopt},
      {TipoPantalla::x11, ":", std::nullopt},
      {TipoPantalla::x11, ":x", std::nullopt},
      {TipoPantalla::x11, ":1/../../etc", std::nullopt},
      {TipoPantalla::wayland, "/run/user/1000/wayland-0", "/run/user/1000/wayland-0"},
      {TipoPantalla::wayland, "wayland-0", std::nullopt},  // sin ruta no se sabe dónde está
      {TipoPantalla::otra, ":0", std::nullopt},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    EXPECT_EQ(socketPantallaCaja(c.tipo, c.nombre), c.socket);
  }
}

TEST(CajaArena, SocketPresenteSoloSiEsUnSocket) {
  EXPECT_TRUE(socketPresente(""));
  EXPECT_FALSE(socketPresente("/no/existe/X0"));
  EXPECT_FALSE(socketPresente("/dev/null"));  // existe, pero no es un socket
}

}  // namespace
}  // namespace trovak::browser22
