#include "dialogo_pagina.h"

#include <string>

#include "textos.h"
#include "ventana_gtk.h"

namespace trovak::browser22 {

namespace {

constexpr const char* kClaveDialogo = "trovak-dialogo-pagina";
constexpr const char* kClaveEntrada = "trovak-entrada";

// Al destruirse la ventana (respondida, o con la ventana del navegador), la página sigue.
void soltar(gpointer p) {
  auto* d = static_cast<WebKitScriptDialog*>(p);
  webkit_script_dialog_close(d);
  webkit_script_dialog_unref(d);
}

void alResponder(GtkDialog* ventana, gint respuesta, gpointer) {
  auto* d = static_cast<WebKitScriptDialog*>(g_object_get_data(G_OBJECT(ventana), kClaveDialogo));
  const bool acepta = respuesta == GTK_RESPONSE_ACCEPT;
  switch (webkit_script_dialog_get_dialog_type(d)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(d, acepta);
      break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
      // Sin respuesta, prompt() devuelve null a la página.
      if (acepta) {
        auto* entrada = GTK_ENTRY(g_object_get_data(G_OBJECT(ventana), kClaveEntrada));
        webkit_script_dialog_prompt_set_text(d, gtk_entry_get_text(entrada));
      }
      break;
    case WEBKIT_SCRIPT_DIALOG_ALERT:
      break;
  }
  gtk_widget_destroy(GTK_WIDGET(ventana));
}

}  // namespace

void mostrarDialogoPagina(GtkWidget* dentro, WebKitScriptDialog* dialogo) {
  const auto tipo = webkit_script_dialog_get_dialog_type(dialogo);
  const bool salir = tipo == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM;
  const char* mensaje = webkit_script_dialog_get_message(dialogo);
  const std::string texto = salir ? std::string(textos::kSalirPagina) : std::string(mensaje ? mensaje : "");
  GtkWidget* arriba = gtk_widget_get_toplevel(dentro);
  GtkWidget* v =
      gtk_message_dialog_new(GTK_IS_WINDOW(arriba) ? GTK_WINDOW(arriba) : nullptr,
                             static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                             tipo == WEBKIT_SCRIPT_DIALOG_ALERT ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION,
                             GTK_BUTTONS_NONE, "%s", texto.c_str());
  gtk_window_set_title(GTK_WINDOW(v), std::string(textos::kTituloDialogoPagina).c_str());
  if (tipo != WEBKIT_SCRIPT_DIALOG_ALERT) {
    gtk_dialog_add_button(GTK_DIALOG(v), conAtajo(salir ? textos::kQuedarse : textos::kCancelar).c_str(),
                          GTK_RESPONSE_CANCEL);
  }
  gtk_dialog_add_button(GTK_DIALOG(v), conAtajo(salir ? textos::kSalir : textos::kAceptar).c_str(),
                        GTK_RESPONSE_ACCEPT);
  gtk_dialog_set_default_response(GTK_DIALOG(v), GTK_RESPONSE_ACCEPT);
  if (tipo == WEBKIT_SCRIPT_DIALOG_PROMPT) {
    GtkWidget* entrada = gtk_entry_new();
    const char* inicial = webkit_script_dialog_prompt_get_default_text(dialogo);
    gtk_entry_set_text(GTK_ENTRY(entrada), inicial ? inicial : "");
    gtk_entry_set_activates_default(GTK_ENTRY(entrada), TRUE);
    gtk_box_pack_start(GTK_BOX(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(v))), entrada, FALSE,
                       FALSE, 0);
    g_object_set_data(G_OBJECT(v), kClaveEntrada, entrada);
  }
  g_object_set_data_full(G_OBJECT(v), kClaveDialogo, webkit_script_dialog_ref(dialogo), soltar);
  g_signal_connect(v, "response", G_CALLBACK(alResponder), nullptr);
  gtk_widget_show_all(v);
}

}  // namespace trovak::browser22
