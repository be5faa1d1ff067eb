// Un diálogo de la ventana de control en Win32: un texto, un campo opcional y uno o dos botones,
// sobre la ventana dueña, que queda deshabilitada mientras está abierto. No bloquea: la
// respuesta llega por su función, en el hilo de la ventana, y se puede quitar sin respuesta.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>

namespace trovak::browser22 {

struct PedidoDialogo {
  std::string titulo;
  std::string mensaje;
  std::string aceptar;                  // texto del botón que acepta (con "&" del atajo)
  std::optional<std::string> rechazar;  // sin él, un aviso de un solo botón
  std::optional<std::string> entrada;   // valor inicial del campo, si lleva uno
};

// Abre el diálogo. `responder(acepta, texto del campo)` se llama una vez (cerrarlo con la
// caja de cierre o Esc es rechazar); la función devuelta lo quita sin llamarla. nullptr si no
// se pudo crear (entonces se responde rechazando).
std::function<void()> abrirDialogo(HWND duena, const PedidoDialogo& pedido,
                                   std::function<void(bool, std::string)> responder);

}  // namespace trovak::browser22
