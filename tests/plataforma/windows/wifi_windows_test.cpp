// Capa de plataforma de Windows: la señal Wi-Fi con netsh. Bajo Wine netsh no imprime nada,
// así que la lectura con una orden se prueba con el programa de pruebas en su lugar.
#include <gtest/gtest.h>

#include <chrono>

#include "plataforma/red.h"
#include "plataforma/windows/wifi_windows.h"

namespace trovak {
namespace {

using namespace plataforma;
using namespace std::chrono_literals;
using Reloj = std::chrono::steady_clock;

OrdenHijo hijo(std::vector<std::string> argumentos) {
  OrdenHijo o;
  o.Programa = TROVAK_HIJO_PRUEBA;
  o.Argumentos = std::move(argumentos);
  o.Carpeta = std::filesystem::path(TROVAK_HIJO_PRUEBA).parent_path();
  o.EsperaTubos = 500ms;
  return o;
}

TEST(SenalWiFiWindows, SalidaDeLaOrden) {
  const LecturaSenalWiFi pct87{LecturaSenalWiFi::Unidad::porcentaje, 87};
  struct Caso {
    const char* nombre;
    std::vector<std::string> argumentos;
    std::optional<LecturaSenalWiFi> lectura;
  } casos[] = {
      {"una línea de señal", {"argumentos", "    Name : Wi-Fi", "    Signal                 : 87%"}, pct87},
      {"etiqueta española",
       {"argumentos",
        "    Se\xC3\xB1"
        "al : 87 %"},
       pct87},
      {"dos interfaces", {"argumentos", "Signal : 87%", "Signal : 40%"}, std::nullopt},
      {"sin interfaz inalámbrica",
       {"argumentos", "There is no wireless interface on the system."},
       std::nullopt},
      {"código de salida distinto de 0", {"salir", "1"}, std::nullopt},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    EXPECT_EQ(senalWiFiDe(Contexto::raiz(), hijo(c.argumentos)), c.lectura);
  }
}

TEST(SenalWiFiWindows, OrdenQueNoTerminaSeMataAlSegundoYMedio) {
  const auto inicio = Reloj::now();
  EXPECT_EQ(senalWiFiDe(Contexto::raiz(), hijo({"dormir"})), std::nullopt);
  const auto duro = Reloj::now() - inicio;
  EXPECT_GE(duro, 1400ms);
  EXPECT_LT(duro, 2500ms);
}

TEST(SenalWiFiWindows, NetshDelSistemaBajoWineNoDaSenal) {
  // netsh de Wine no conoce "wlan": no hay lectura, y la llamada no pasa del plazo.
  const auto inicio = Reloj::now();
  EXPECT_EQ(senalWiFi(Contexto::raiz()), std::nullopt);
  EXPECT_LT(Reloj::now() - inicio, 2500ms);
}

}  // namespace
}  // namespace trovak
