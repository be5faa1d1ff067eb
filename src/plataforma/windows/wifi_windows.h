// Lectura de la señal Wi-Fi con una orden dada (solo capa Windows): el programa usa netsh
// del sistema; las pruebas, un programa propio que imprime un texto de netsh.
#pragma once

#include <optional>

#include "comun/contexto.h"
#include "plataforma/programa_hijo.h"
#include "plataforma/red.h"

namespace trovak::plataforma {

// Corre la orden con 1,5 s como mucho (se la mata al vencer) y saca el porcentaje de su
// salida estándar. No arrancar, un código de salida distinto de 0, el plazo o un texto sin
// una única línea de señal válida: nada.
std::optional<LecturaSenalWiFi> senalWiFiDe(const ContextoPtr& ctx, const OrdenHijo& orden);

}  // namespace trovak::plataforma
