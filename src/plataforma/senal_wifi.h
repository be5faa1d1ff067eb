// Porcentaje de señal Wi-Fi en el texto de "netsh wlan show interfaces". Función pura: la
// usa la capa de Windows al leer la señal y la comparten las pruebas en cualquier sistema.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace trovak {

// Exactamente una línea "Signal : NN%" o "Señal : NN%" (sin distinguir mayúsculas, con
// blancos opcionales y la eñe como un carácter en cualquier codificación) con NN ≤ 100; si
// no hay ninguna, hay varias o el número pasa de 100, nada.
std::optional<std::int64_t> analizarSenalWiFiV2(std::string_view salida);

}  // namespace trovak
