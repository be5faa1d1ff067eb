// Un diálogo del guion de la página (alert, confirm, prompt o el aviso al salir), tal como lo
// cuentan los dos motores del navegador, sin ningún juego de herramientas gráfico.
#pragma once

#include <string>

namespace trovak::browser22 {

enum class TipoDialogo { aviso, confirmacion, pregunta, salida };

struct DialogoPagina {
  TipoDialogo tipo = TipoDialogo::aviso;
  std::string mensaje;       // el texto de la página (el aviso al salir usa uno propio)
  std::string textoInicial;  // el valor propuesto de un prompt
};

}  // namespace trovak::browser22
