// Capa de plataforma de Windows: eco ICMP con el servicio de eco de la Ayuda IP, dentro del
// espacio de red sin salida de las pruebas bajo Wine (bucle local y trovak0 10.77.0.2 con
// ruta por defecto hacia 10.77.0.1, donde nadie contesta).
#include <gtest/gtest.h>

#include <chrono>

#include "plataforma/red.h"

namespace trovak {
namespace {

using namespace plataforma;
using namespace std::chrono_literals;
using Clase = RespuestaEco::Clase;
using Reloj = std::chrono::steady_clock;

constexpr DireccionIPv4 kBucle{127, 0, 0, 1};
constexpr DireccionIPv4 kPropia{10, 77, 0, 2};
constexpr DireccionIPv4 kMuda{10, 77, 0, 1};

TEST(EcoWindows, RespuestasDelDestino) {
  struct Caso {
    const char* nombre;
    DireccionIPv4 destino;
    int ttl;
    int carga;
    bool noFragmentar;
  } casos[] = {
      {"bucle local", kBucle, 128, 32, false},
      {"dirección propia del adaptador", kPropia, 128, 32, false},
      {"carga máxima con no fragmentar", kBucle, 128, 1472, true},
      {"TTL 1 no sale de la máquina", kBucle, 1, 32, false},
      {"un byte de carga", kPropia, 64, 1, true},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    const RespuestaEco r = enviarEco(c.destino, c.ttl, c.carga, c.noFragmentar, 700ms);
    EXPECT_EQ(r.clase, Clase::respuesta);
    EXPECT_GE(r.Transcurrido, 0ns);
    EXPECT_LT(r.Transcurrido, 700ms);
  }
}

TEST(EcoWindows, SinRespuestaAlAcabarLaEspera) {
  const auto inicio = Reloj::now();
  const RespuestaEco r = enviarEco(kMuda, 128, 32, false, 300ms);
  const auto duro = Reloj::now() - inicio;
  EXPECT_EQ(r.clase, Clase::sinRespuesta);
  EXPECT_GE(duro, 250ms) << "espera lo pedido";
  EXPECT_LT(duro, 1500ms) << "y no mucho más";
}

TEST(EcoWindows, EsperaCeroNoEnviaYPeticionesImposibles) {
  const auto inicio = Reloj::now();
  EXPECT_EQ(enviarEco(kMuda, 128, 32, false, 0ms).clase, Clase::sinEspera);
  EXPECT_EQ(enviarEco(kMuda, 128, 32, false, -5ms).clase, Clase::sinEspera);
  EXPECT_LT(Reloj::now() - inicio, 100ms);
  EXPECT_EQ(enviarEco(kBucle, 128, -1, false, 700ms).clase, Clase::fallo);
  EXPECT_EQ(enviarEco(kBucle, 0, 32, false, 700ms).clase, Clase::fallo);
  EXPECT_EQ(enviarEco(kBucle, 256, 32, false, 700ms).clase, Clase::fallo);
}

}  // namespace
}  // namespace trovak
