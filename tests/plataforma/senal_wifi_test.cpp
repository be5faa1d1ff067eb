// Señal Wi-Fi en el texto de "netsh wlan show interfaces": la línea de la señal en inglés o
// en español, con sus blancos, y los textos que no dan valor.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "plataforma/senal_wifi.h"

namespace trovak {
namespace {

// Runs analizarSenalWiFiV2 over a table of netsh outputs and compares each result with the
// expected percentage. A value is expected only when a single line has the signal label, one to
// three digits up to 100 and a percent sign, with nothing but blanks around them.
TEST(AnalizarSenalWiFiV2, Textos) {
  struct Caso {
    const char* nombre;
    // Literals with \x escapes are split before "al" because a hex escape takes every hex digit
    // that follows, and a is one.
    std::string salida;
    // Empty means no usable reading, which differs from a real signal of 0.
    std::optional<std::int64_t> pct;
  } casos[] = {
      {"etiqueta española en UTF-8",
       "    Se\xC3\xB1"
       "al     : 87%\r\n",
       87},
      {"etiqueta española en la página de códigos 850",
       "    Se\xA4"
       "al     : 87%\r\n",
       87},
      {"etiqueta inglesa con 101", "    Signal                 : 101%\n", std::nullopt},
      {"dos líneas de señal", "  Signal : 80%\n  Signal : 40%\n", std::nullopt},
      {"sin línea de señal", "There is no wireless interface on the system.\n", std::nullopt},
      {"vacío", "", std::nullopt},
      {"mayúsculas y blancos alrededor del número", "\tSIGNAL:  5 % \t", 5},
      {"100 es el máximo", "Signal : 100%", 100},
      {"0", "Signal : 0%", 0},
      {"cuatro cifras", "Signal : 0100%", std::nullopt},
      {"sin número", "Signal : %", std::nullopt},
      {"sin signo de por ciento", "Signal : 87", std::nullopt},
      {"texto detrás", "Signal : 87% (buena)", std::nullopt},
      {"texto delante", "Wi-Fi Signal : 87%", std::nullopt},
      {"dos caracteres entre se y al", "Sexxal : 87%", std::nullopt},
      {"netsh completo",
       "\r\nThere is 1 interface on the system:\r\n\r\n    Name                   : Wi-Fi\r\n"
       "    State                  : connected\r\n    SSID                   : Optica\r\n"
       "    Receive rate (Mbps)    : 144.4\r\n    Signal                 : 92%\r\n"
       "    Profile                : Optica\r\n\r\n    Hosted network status  : Not available\r\n",
       92},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    // Compares optionals, so an empty result never equals 0; a mismatch does not stop the
    // remaining cases.
    EXPECT_EQ(analizarSenalWiFiV2(c.salida), c.pct);
  }
}

}  // namespace
}  // namespace trovak
