// WebKitGTK solo, sin el navegador privado alrededor: la misma clase de vista (contexto
// efímero, caja de arena del proceso web, errores de TLS rechazados, sin corrector, los
// mismos ajustes de la vista) en una ventana del tamaño de la del navegador privado, que abre
// la dirección recibida y no conecta ninguna señal: ni las del grabador ni las de las guardas
// (decisiones, filtro de contenido, proxy), ni el guion de inicio de documento. El banco de
// los motores compara con ella cuánto alarga el navegador privado un ingreso.
// Uso: navegador_solo DIRECCION
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

int main(int argc, char** argv) {
  if (argc != 2 || !gtk_init_check(nullptr, nullptr)) return 2;
  WebKitWebsiteDataManager* datos = webkit_website_data_manager_new_ephemeral();
  webkit_website_data_manager_set_tls_errors_policy(datos, WEBKIT_TLS_ERRORS_POLICY_FAIL);
  WebKitWebContext* contexto = webkit_web_context_new_with_website_data_manager(datos);
  webkit_web_context_set_sandbox_enabled(contexto, TRUE);
  webkit_web_context_set_spell_checking_enabled(contexto, FALSE);
  WebKitSettings* ajustes = webkit_settings_new();
  g_object_set(ajustes, "enable-developer-extras", FALSE, "javascript-can-open-windows-automatically", FALSE,
               "enable-write-console-messages-to-stdout", FALSE, "enable-media-stream", FALSE,
               "enable-webrtc", FALSE, "enable-back-forward-navigation-gestures", FALSE,
               "hardware-acceleration-policy", WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, nullptr);
  GtkWidget* vista =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", contexto, "settings", ajustes, nullptr));
  g_object_unref(ajustes);

  GtkWidget* ventana = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(ventana), "Navegador solo");
  gtk_window_set_default_size(GTK_WINDOW(ventana), 1120, 800);
  gtk_container_add(GTK_CONTAINER(ventana), vista);
  g_signal_connect(ventana, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(ventana);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(vista), argv[1]);
  gtk_main();
  g_object_unref(contexto);
  g_object_unref(datos);
  return 0;
}
