#include "ventana_gtk.h"

#include <vector>

#include "textos.h"

// Al final: Xlib define macros de nombres corrientes (None, Status, Bool).
#include <X11/Xatom.h>
#include <gdk/gdkx.h>

namespace trovak::browser22 {

namespace {

constexpr int kAncho = 1120, kAlto = 800, kAnchoMin = 700, kAltoMin = 450;
// Solo de control: la fila de botones, el paso y el contador.
constexpr int kAltoControl = 180;

// GTK needs null-terminated text, which a string_view does not promise.
std::string texto(std::string_view t) { return std::string(t); }

// Etiqueta de varias líneas alineada arriba a la izquierda, con su alto y margen interior.
GtkWidget* etiqueta(int alto, int margen) {
  GtkWidget* l = gtk_label_new("");
  gtk_label_set_line_wrap(GTK_LABEL(l), TRUE);
  gtk_label_set_line_wrap_mode(GTK_LABEL(l), PANGO_WRAP_WORD_CHAR);
  gtk_label_set_width_chars(GTK_LABEL(l), 10);
  gtk_label_set_xalign(GTK_LABEL(l), 0);
  gtk_label_set_yalign(GTK_LABEL(l), 0.5);
  // The margins come out of alto: etiqueta(92, 10) asks for 72, and the two margins bring it back
  // to 92. This is a minimum, so longer text can still grow the label.
  gtk_widget_set_size_request(l, -1, alto - 2 * margen);
  gtk_widget_set_margin_start(l, margen);
  gtk_widget_set_margin_end(l, margen);
  gtk_widget_set_margin_top(l, margen);
  gtk_widget_set_margin_bottom(l, margen);
  return l;
}

void alPulsar(GtkButton* boton, gpointer datos) {
  auto* v = static_cast<VentanaGTK*>(datos);
  const auto cual = static_cast<Boton>(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(boton), "boton")));
  proteger(v->piloto(), [cual](PilotForm& p) { pulsar(p, cual); });
}

gboolean alCerrarVentana(GtkWidget*, GdkEvent*, gpointer datos) {
  auto* v = static_cast<VentanaGTK*>(datos);
  proteger(v->piloto(), [](PilotForm& p) { p.Close(); });
  return TRUE;  // la lógica decide y destruye la ventana
}

gboolean alTic(gpointer datos) {
  auto* v = static_cast<VentanaGTK*>(datos);
  proteger(v->piloto(), [](PilotForm& p) { p.Tick(); });
  return G_SOURCE_CONTINUE;
}

void alResponder(GtkDialog* dialogo, gint respuesta, gpointer datos) {
  auto* v = static_cast<VentanaGTK*>(datos);
  // The dialog goes first because the answer may lead to closing the parent window, which would
  // destroy the dialog as well.
  gtk_widget_destroy(GTK_WIDGET(dialogo));
  // Dismissing the dialog without choosing gives another response code and so counts as a no.
  proteger(v->piloto(), [respuesta](PilotForm& p) { p.respuestaGuardar(respuesta == GTK_RESPONSE_YES); });
}

// Las ventanas de primer nivel del servidor X con el proceso que declaran (_NET_WM_PID): las
// hijas de la raíz y, con un gestor de ventanas que las enmarca, las hijas de cada marco.
// Una ventana puede desaparecer mientras se mira: los errores de X se atrapan fuera.
void ventanasX(Display* d, Window w, int nivel, Atom pid, std::vector<cdp::VentanaVista>& r) {
  Window raiz = 0, padre = 0, *hijas = nullptr;
  unsigned n = 0;
  if (XQueryTree(d, w, &raiz, &padre, &hijas, &n) == 0) return;
  for (unsigned i = 0; i < n; ++i) {
    XWindowAttributes a;
    if (XGetWindowAttributes(d, hijas[i], &a) == 0) continue;
    cdp::VentanaVista v;
    v.id = hijas[i];
    v.visible = a.map_state == IsViewable;
    Window otra = 0;
    XTranslateCoordinates(d, hijas[i], raiz, 0, 0, &v.marco.x, &v.marco.y, &otra);
    v.marco.ancho = a.width;
    v.marco.alto = a.height;
    Atom tipo = 0;
    int formato = 0;
    unsigned long cuantos = 0, quedan = 0;
    unsigned char* valor = nullptr;
    if (XGetWindowProperty(d, hijas[i], pid, 0, 1, False, XA_CARDINAL, &tipo, &formato, &cuantos, &quedan,
                           &valor) == Success &&
        valor != nullptr && formato == 32 && cuantos == 1)
      v.pid = static_cast<long>(*reinterpret_cast<unsigned long*>(valor));
    if (valor != nullptr) XFree(valor);
    r.push_back(v);
    if (nivel == 0) ventanasX(d, hijas[i], 1, pid, r);
  }
  if (hijas != nullptr) XFree(hijas);
}

}  // namespace

VentanaGTK::VentanaGTK(bool conVista) {
  ventana_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(ventana_), texto(textos::kTitulo).c_str());
  gtk_window_set_default_size(GTK_WINDOW(ventana_), kAncho, conVista ? kAlto : kAltoControl);
  GdkGeometry minimo{};
  minimo.min_width = kAnchoMin;
  minimo.min_height = conVista ? kAltoMin : kAltoControl;
  gtk_window_set_geometry_hints(GTK_WINDOW(ventana_), nullptr, &minimo, GDK_HINT_MIN_SIZE);
  g_signal_connect(ventana_, "delete-event", G_CALLBACK(alCerrarVentana), this);

  GtkWidget* caja = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(ventana_), caja);
  // Solo de control, el alto mínimo es el de los textos partidos al ancho mínimo (no al de
  // diez caracteres de cada etiqueta).
  if (!conVista) gtk_widget_set_size_request(caja, kAnchoMin, -1);

  // Fila de botones que se parte en varias líneas si la ventana es estrecha.
  GtkWidget* fila = gtk_flow_box_new();
  gtk_flow_box_set_selection_mode(GTK_FLOW_BOX(fila), GTK_SELECTION_NONE);
  gtk_flow_box_set_homogeneous(GTK_FLOW_BOX(fila), FALSE);
  gtk_flow_box_set_max_children_per_line(GTK_FLOW_BOX(fila), 4);
  gtk_flow_box_set_column_spacing(GTK_FLOW_BOX(fila), 6);
  gtk_flow_box_set_row_spacing(GTK_FLOW_BOX(fila), 6);
  gtk_container_set_border_width(GTK_CONTAINER(fila), 8);
  const std::string_view etiquetas[4] = {textos::kIniciar, textos::kTerminar, textos::kGuardar,
                                         textos::kCerrar};
  for (int i = 0; i < 4; ++i) {
    // Con atajo de teclado en la primera letra (Alt+I, Alt+T, Alt+G, Alt+C); el texto no cambia.
    botones_[i] = gtk_button_new_with_mnemonic(conAtajo(etiquetas[i]).c_str());
    gtk_widget_set_size_request(botones_[i], -1, 28);
    g_object_set_data(G_OBJECT(botones_[i]), "boton", GINT_TO_POINTER(i));
    g_signal_connect(botones_[i], "clicked", G_CALLBACK(alPulsar), this);
    gtk_container_add(GTK_CONTAINER(fila), botones_[i]);
    GtkWidget* hueco = gtk_widget_get_parent(botones_[i]);
    gtk_widget_set_can_focus(hueco, FALSE);
    gtk_widget_set_halign(hueco, GTK_ALIGN_START);
  }
  gtk_box_pack_start(GTK_BOX(caja), fila, FALSE, FALSE, 0);

  paso_ = etiqueta(92, 10);
  gtk_box_pack_start(GTK_BOX(caja), paso_, FALSE, FALSE, 0);

  zona_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_start(GTK_BOX(caja), zona_, conVista, conVista, 0);

  contador_ = etiqueta(28, 8);
  gtk_box_pack_start(GTK_BOX(caja), contador_, FALSE, FALSE, 0);
}

VentanaGTK::~VentanaGTK() {
  pararTemporizador();
  if (navegador_ != nullptr) g_object_unref(navegador_);
  if (!cerrada_ && ventana_ != nullptr) gtk_widget_destroy(ventana_);
}

void VentanaGTK::mostrar() { gtk_widget_show_all(ventana_); }

void VentanaGTK::mostrarPaso(std::string_view t) { gtk_label_set_text(GTK_LABEL(paso_), texto(t).c_str()); }

void VentanaGTK::mostrarContador(std::string_view t) {
  gtk_label_set_text(GTK_LABEL(contador_), texto(t).c_str());
}

void VentanaGTK::habilitar(Boton boton, bool habilitado) {
  gtk_widget_set_sensitive(botones_[static_cast<int>(boton)], habilitado);
}

void VentanaGTK::iniciarTemporizador() {
  // An id of 0 means no timer is running, so a repeated call does not start a second one.
  if (temporizador_ == 0) temporizador_ = g_timeout_add(PilotForm::kPeriodoMs, alTic, this);
}

void VentanaGTK::pararTemporizador() {
  if (temporizador_ != 0) g_source_remove(temporizador_);
  // Clearing the id makes a second stop harmless and lets the timer be started again.
  temporizador_ = 0;
}

void VentanaGTK::preguntarGuardar() {
  GtkWidget* d = gtk_message_dialog_new(
      GTK_WINDOW(ventana_), static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", texto(textos::kPregunta).c_str());
  gtk_window_set_title(GTK_WINDOW(d), texto(textos::kTituloPregunta).c_str());
  gtk_dialog_add_button(GTK_DIALOG(d), conAtajo(textos::kSi).c_str(), GTK_RESPONSE_YES);
  gtk_dialog_add_button(GTK_DIALOG(d), conAtajo(textos::kNo).c_str(), GTK_RESPONSE_NO);
  g_signal_connect(d, "response", G_CALLBACK(alResponder), this);
  gtk_widget_show_all(d);
}

void VentanaGTK::cerrarVentana() {
  // Stopped before the widgets go, so that no tick writes to a destroyed label. The label and
  // button pointers are not cleared, so the methods that use them must not be called afterwards.
  pararTemporizador();
  if (!cerrada_) {
    // Keeps a second call, and the destructor, from destroying the window again.
    cerrada_ = true;
    gtk_widget_destroy(ventana_);
    ventana_ = nullptr;
  }
  gtk_main_quit();
}

void VentanaGTK::encimaDe(long pid, const cdp::Marco& navegador, bool movida) {
  GdkWindow* propia = ventana_ != nullptr ? gtk_widget_get_window(ventana_) : nullptr;
  if (propia == nullptr || !GDK_IS_X11_WINDOW(propia) || pid <= 0) return;
  GdkDisplay* display = gdk_window_get_display(propia);
  if (navegador_ == nullptr) {
    // Se busca unos segundos (la ventana puede tardar en mostrarse); si no aparece (otro
    // servidor gráfico, un navegador que no declara su proceso), se deja de recorrer X.
    if (busquedas_ >= kBusquedasMax) return;
    ++busquedas_;
    Display* d = GDK_DISPLAY_XDISPLAY(display);
    std::vector<cdp::VentanaVista> ventanas;
    gdk_x11_display_error_trap_push(display);
    const Atom atomo = XInternAtom(d, "_NET_WM_PID", True);
    if (atomo != None) ventanasX(d, DefaultRootWindow(d), 0, atomo, ventanas);
    gdk_x11_display_error_trap_pop_ignored(display);
    const auto id = cdp::ventanaDelNavegador(ventanas, pid, navegador);
    if (!id) return;  // aún no está a la vista: se busca otra vez en el tic siguiente
    navegador_ = gdk_x11_window_foreign_new_for_display(display, *id);
    if (navegador_ == nullptr) return;
    gdk_window_set_transient_for(propia, navegador_);
    movida = true;
  }
  if (!movida) return;
  gdk_x11_display_error_trap_push(display);
  gdk_window_restack(propia, navegador_, TRUE);
  gdk_x11_display_error_trap_pop_ignored(display);
}

}  // namespace trovak::browser22
