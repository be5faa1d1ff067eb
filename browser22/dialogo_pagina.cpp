/*
 * Shows a page's dialog as a GTK window and reports the user's answer at most once. A small shared
 * state is held by both signal handlers and by the returned function, so it outlives the window. A
 * response or a destruction delivers the answer, whichever comes first; the returned function
 * closes the window without delivering one.
 */
#include "dialogo_pagina.h"

#include <memory>
#include <string>

#include "textos.h"
#include "ventana_gtk.h"

namespace trovak::browser22 {

namespace {

// Lo que vive con la ventana de un diálogo.
struct Abierto {
  GtkWidget* ventana = nullptr;  // nullptr una vez destruida
  GtkWidget* entrada = nullptr;  // la del prompt
  RespuestaDialogo responder;    // vacío una vez usado (o si ya no se debe contestar)

  void contestar(bool acepta, std::string texto) {
    if (!responder) return;
    // Emptied before the call, so a destruction or second response that happens during it finds
    // nothing left to answer.
    auto r = std::move(responder);
    responder = nullptr;
    r(acepta, std::move(texto));
  }
};

using AbiertoCompartido = std::shared_ptr<Abierto>;

void alResponder(GtkDialog* ventana, gint respuesta, gpointer datos) {
  auto& a = **static_cast<AbiertoCompartido*>(datos);
  const bool acepta = respuesta == GTK_RESPONSE_ACCEPT;
  // The text is copied here because it belongs to the entry, which is destroyed next. Closing the
  // window by its frame gives another response code and counts as not accepting.
  a.contestar(acepta, acepta && a.entrada != nullptr ? gtk_entry_get_text(GTK_ENTRY(a.entrada)) : "");
  gtk_widget_destroy(GTK_WIDGET(ventana));
}

// Destruida sin respuesta (con la ventana del navegador): la página sigue sin aceptar.
void alDestruir(GtkWidget*, gpointer datos) {
  auto& a = **static_cast<AbiertoCompartido*>(datos);
  // Keeps the returned function from destroying the window a second time.
  a.ventana = nullptr;
  a.contestar(false, "");
}

// GLib calls this when a connection is released; each connection has its own heap copy of the
// shared pointer.
void soltar(gpointer datos, GClosure*) { delete static_cast<AbiertoCompartido*>(datos); }

}  // namespace

std::function<void()> mostrarDialogoPagina(GtkWidget* dentro, const DialogoPagina& dialogo,
                                           RespuestaDialogo responder) {
  const bool salir = dialogo.tipo == TipoDialogo::salida;
  const bool aviso = dialogo.tipo == TipoDialogo::aviso;
  const std::string texto = salir ? std::string(textos::kSalirPagina) : dialogo.mensaje;
  GtkWidget* arriba = dentro != nullptr ? gtk_widget_get_toplevel(dentro) : nullptr;
  // A widget outside any window is its own toplevel, hence the type check before using it as
  // parent. The "%s" keeps percent signs in the page's text from being read as a format.
  GtkWidget* v = gtk_message_dialog_new(
      arriba != nullptr && GTK_IS_WINDOW(arriba) ? GTK_WINDOW(arriba) : nullptr,
      static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      aviso ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", texto.c_str());
  gtk_window_set_title(GTK_WINDOW(v), std::string(textos::kTituloDialogoPagina).c_str());
  // A plain alert has nothing to refuse, so it gets only the accept button.
  if (!aviso) {
    gtk_dialog_add_button(GTK_DIALOG(v), conAtajo(salir ? textos::kQuedarse : textos::kCancelar).c_str(),
                          GTK_RESPONSE_CANCEL);
  }
  gtk_dialog_add_button(GTK_DIALOG(v), conAtajo(salir ? textos::kSalir : textos::kAceptar).c_str(),
                        GTK_RESPONSE_ACCEPT);
  gtk_dialog_set_default_response(GTK_DIALOG(v), GTK_RESPONSE_ACCEPT);
  auto abierto = std::make_shared<Abierto>();
  abierto->ventana = v;
  abierto->responder = std::move(responder);
  if (dialogo.tipo == TipoDialogo::pregunta) {
    abierto->entrada = gtk_entry_new();
    gtk_entry_set_text(GTK_ENTRY(abierto->entrada), dialogo.textoInicial.c_str());
    // Enter in the entry then triggers the default response, which is to accept.
    gtk_entry_set_activates_default(GTK_ENTRY(abierto->entrada), TRUE);
    gtk_box_pack_start(GTK_BOX(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(v))), abierto->entrada,
                       FALSE, FALSE, 0);
  }
  g_signal_connect_data(v, "response", G_CALLBACK(alResponder), new AbiertoCompartido(abierto), soltar,
                        GConnectFlags{});
  g_signal_connect_data(v, "destroy", G_CALLBACK(alDestruir), new AbiertoCompartido(abierto), soltar,
                        GConnectFlags{});
  gtk_widget_show_all(v);
  return [abierto] {
    // Emptied first because destroying the window runs alDestruir, which would otherwise report a
    // refusal. Calling this again, or after the user has answered, does nothing.
    abierto->responder = nullptr;
    if (abierto->ventana != nullptr) gtk_widget_destroy(abierto->ventana);
  };
}

}  // namespace trovak::browser22
