// Demoras fijas del ERP simulado, en ms, que la prueba compara con los tiempos del informe.
#pragma once

namespace trovak::pruebas {

struct DemorasERP {
  int loginPost;   // POST del formulario de ingreso
  int inicio;      // pantalla de inicio tras el ingreso
  int actualizar;  // XHR de Configuration/Updates/update
  int arranque;    // fetch de General/Arranque/ejecutar
  int tablero;     // XHR de Dashboard/Dashboard/read
};
inline constexpr DemorasERP kDemoras{120, 60, 150, 250, 400};

}  // namespace trovak::pruebas
