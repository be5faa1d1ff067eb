// Los diálogos del guion de la página (alert, confirm, prompt y el aviso al salir) en una
// ventana de diálogo propia, modal sobre la del navegador: la persona los lee y los contesta
// con el teclado o el ratón, y los lectores de pantalla la alcanzan (los motores, por su
// cuenta, los dibujan dentro de la página). La respuesta vuelve a la página al cerrarse.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "dialogo.h"

namespace trovak::browser22 {

// Lo que contestó la persona: si aceptó y, en un prompt, el texto escrito.
using RespuestaDialogo = std::function<void(bool acepta, std::string texto)>;

// Muestra `dialogo` sin bloquear el bucle de eventos, sobre la ventana de `dentro`.
// `responder` se llama una sola vez: con la respuesta de la persona, o sin aceptar si la
// ventana se destruye antes. Devuelve con qué quitar la ventana sin llamar a `responder`
// (cuando la página ya cerró su diálogo); no hace nada si la ventana ya no está.
std::function<void()> mostrarDialogoPagina(GtkWidget* dentro, const DialogoPagina& dialogo,
                                           RespuestaDialogo responder);

}  // namespace trovak::browser22
