// El texto de "netsh wlan show interfaces" del que se saca el porcentaje de señal Wi-Fi.
#include "comun_fuzz.h"
#include "plataforma/senal_wifi.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t n) {
  const auto p = trovak::analizarSenalWiFiV2(trovak::fuzz::comoTexto(datos, n));
  if (p && (*p < 0 || *p > 100)) std::abort();
  return 0;
}
