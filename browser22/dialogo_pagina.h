// Los diálogos del guion de la página (alert, confirm, prompt y el aviso al salir) en una
// ventana de diálogo propia, modal sobre la del navegador: la persona los lee y los contesta
// con el teclado o el ratón, y los lectores de pantalla la alcanzan (WebKit, por su cuenta,
// los dibuja dentro de la página). La respuesta vuelve a la página al cerrarse el diálogo.
#pragma once

#include <webkit2/webkit2.h>

namespace trovak::browser22 {

// Muestra `dialogo` sin bloquear el bucle de eventos, sobre la ventana de `dentro`.
void mostrarDialogoPagina(GtkWidget* dentro, WebKitScriptDialog* dialogo);

}  // namespace trovak::browser22
