#include "navegador_webkit.h"

#include <gdk/gdkwayland.h>
#include <gdk/gdkx.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string_view>

#include "caja_arena.h"
#include "dialogo_pagina.h"
#include "rutas.h"
#include "textos.h"
#include "trovak/configuracion.h"
#include "ventana_gtk.h"

namespace trovak {
// These belong to the outer namespace: declared inside browser22 they would name different
// functions.
std::string_view guionRendimiento();
std::string_view guionInicioDocumento();
}  // namespace trovak

namespace trovak::browser22 {

namespace {

// Mundo de guiones aislado: los guiones propios no ven las variables de la página ni ella
// las suyas; las entradas de tiempos del navegador son las mismas.
constexpr const char* kMundo = "quelmar";
// Todo host que no sea el del ERP va a este proxy local, donde nadie escucha: WebKit abre
// conexiones por su cuenta (p. ej. al pulsar un enlace, antes de decidir si lo sigue).
constexpr const char* kProxyMuerto = "http://127.0.0.1:9";

// Scheme and host with no trailing slash, so abrir() can append "/v4" directly.
std::string origenERP() { return "https://" + std::string(config::hostERP); }

// Datos que cada recurso lleva consigo: su petición en curso y lo ya avisado.
struct EstadoRecurso {
  std::string direccion;
  std::string metodo;
  ClaseRecurso clase = ClaseRecurso::otro;
  // Until the first sent-request there is no address or method to report, so responses and
  // failures are ignored while this is false.
  bool enviada = false;
  // Set by the response or by the failure, whichever comes first, so a request is closed with a
  // single report.
  bool respondida = false;
};

constexpr const char* kClaveRecurso = "trovak-recurso";

// Null if alEmpezarRecurso never attached a state. The resource owns the object, so callers must
// neither delete it nor keep it longer than the resource.
EstadoRecurso* estadoDe(WebKitWebResource* r) {
  return static_cast<EstadoRecurso*>(g_object_get_data(G_OBJECT(r), kClaveRecurso));
}

// Documento si es el recurso principal de la vista o su destino es un documento ("document",
// o "iframe" y "frame" para el de un marco); script si lo pidió XMLHttpRequest o fetch
// (destino "empty").
ClaseRecurso claseDe(WebKitURIRequest* peticion, bool principal) {
  if (principal) return ClaseRecurso::documento;
  SoupMessageHeaders* cabeceras = webkit_uri_request_get_http_headers(peticion);
  const char* destino = cabeceras ? soup_message_headers_get_one(cabeceras, "Sec-Fetch-Dest") : nullptr;
  if (destino == nullptr) return ClaseRecurso::otro;
  const std::string_view d(destino);
  if (d == "document" || d == "iframe" || d == "frame") return ClaseRecurso::documento;
  if (d == "empty") return ClaseRecurso::script;
  return ClaseRecurso::otro;
}

std::string metodoDe(WebKitURIRequest* peticion) {
  const char* m = webkit_uri_request_get_http_method(peticion);
  return m ? m : "GET";
}

// Runs for the first request and again for each redirect. On a redirect, `e` still holds the
// previous address and method, so that response is reported before they are overwritten. If /v4/a
// answers 302 towards /v4/b, the pilot gets peticion(a), respuesta(a, 302), peticion(b).
void alEnviar(WebKitWebResource* recurso, WebKitURIRequest* peticion, WebKitURIResponse* redirigida,
              gpointer datos) {
  auto* n = static_cast<NavegadorWebKit*>(datos);
  EstadoRecurso* e = estadoDe(recurso);
  if (e == nullptr) return;
  proteger(n->piloto(), [&](PilotForm& p) {
    if (redirigida != nullptr && e->enviada) {
      p.respuesta(e->direccion, e->metodo, static_cast<int>(webkit_uri_response_get_status_code(redirigida)));
    }
    const char* uri = webkit_uri_request_get_uri(peticion);
    e->direccion = uri ? uri : "";
    e->metodo = metodoDe(peticion);
    // Once a resource is a document it remains one through its redirects; otherwise the class is
    // read again from the request now being sent.
    if (e->clase != ClaseRecurso::documento) e->clase = claseDe(peticion, false);
    e->enviada = true;
    e->respondida = false;
    p.peticion(e->direccion, e->metodo, e->clase);
  });
}

void alResponder(WebKitWebResource* recurso, GParamSpec*, gpointer datos) {
  auto* n = static_cast<NavegadorWebKit*>(datos);
  EstadoRecurso* e = estadoDe(recurso);
  WebKitURIResponse* r = webkit_web_resource_get_response(recurso);
  // The property can change with nothing new to report; only the first response to a sent request
  // goes through.
  if (e == nullptr || r == nullptr || !e->enviada || e->respondida) return;
  e->respondida = true;
  proteger(n->piloto(), [&](PilotForm& p) {
    p.respuesta(e->direccion, e->metodo, static_cast<int>(webkit_uri_response_get_status_code(r)));
  });
}

// A failure that follows a reported response is dropped: a body cut off after a 200 counts as
// answered, not as both.
void alFallar(WebKitWebResource* recurso, GError*, gpointer datos) {
  auto* n = static_cast<NavegadorWebKit*>(datos);
  EstadoRecurso* e = estadoDe(recurso);
  if (e == nullptr || !e->enviada || e->respondida) return;
  e->respondida = true;
  proteger(n->piloto(), [&](PilotForm& p) { p.fallo(e->direccion, e->metodo); });
}

void alEmpezarRecurso(WebKitWebView* vista, WebKitWebResource* recurso, WebKitURIRequest* peticion,
                      gpointer datos) {
  auto* e = new EstadoRecurso();
  e->clase = claseDe(peticion, recurso == webkit_web_view_get_main_resource(vista));
  // The state is attached before the signals are connected, so the handlers find it from their
  // first call. The destroy function frees it together with the resource.
  g_object_set_data_full(G_OBJECT(recurso), kClaveRecurso, e,
                         [](gpointer p) { delete static_cast<EstadoRecurso*>(p); });
  g_signal_connect(recurso, "sent-request", G_CALLBACK(alEnviar), datos);
  g_signal_connect(recurso, "notify::response", G_CALLBACK(alResponder), datos);
  g_signal_connect(recurso, "failed", G_CALLBACK(alFallar), datos);
}

// Sucesos de carga del marco principal. Al empezar una navegación que inició la página (un
// formulario, location.href, location.replace) WebKit aún da la dirección del documento
// anterior; la de la navegación se sabe en cada redirección y, segura, al confirmarse la
// carga: entonces se vuelve a dar, con el mismo número, y su ruta reemplaza a la anterior.
void alCambiarCarga(WebKitWebView* vista, WebKitLoadEvent evento, gpointer datos) {
  auto* n = static_cast<NavegadorWebKit*>(datos);
  const char* uri = webkit_web_view_get_uri(vista);
  const std::string direccion = uri ? uri : "";
  switch (evento) {
    case WEBKIT_LOAD_STARTED: {
      n->mostrarFallo(false);
      const std::uint64_t id = n->nuevaNavegacion();
      proteger(n->piloto(), [&](PilotForm& p) { p.navegacionIniciada(id, direccion); });
      break;
    }
    case WEBKIT_LOAD_REDIRECTED:
    case WEBKIT_LOAD_COMMITTED: {
      const std::uint64_t id = n->navegacionActual();
      proteger(n->piloto(), [&](PilotForm& p) { p.navegacionIniciada(id, direccion); });
      break;
    }
    case WEBKIT_LOAD_FINISHED: {
      int estado = 0;
      if (WebKitWebResource* principal = webkit_web_view_get_main_resource(vista)) {
        if (WebKitURIResponse* r = webkit_web_resource_get_response(principal))
          estado = static_cast<int>(webkit_uri_response_get_status_code(r));
      }
      const std::uint64_t id = n->navegacionActual();
      const bool exito = !n->fallida();
      proteger(n->piloto(), [&](PilotForm& p) { p.navegacionCompletada(id, exito, estado); });
      break;
    }
  }
}

// Una carga fallida del marco principal: la navegación cuenta como fallida y la ventana lo
// avisa sobre la vista. No se carga la página de error de WebKit: sería una navegación nueva
// que se completaría con éxito y pasaría por la pantalla a la que no se llegó.
gboolean alFallarCarga(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer datos) {
  auto* n = static_cast<NavegadorWebKit*>(datos);
  n->marcarFallida();
  const bool cancelada =
      error != nullptr && (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
                           g_error_matches(error, WEBKIT_POLICY_ERROR,
                                           WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE));
  if (!cancelada) n->mostrarFallo(true);
  return TRUE;
}

// Alcance: ninguna navegación sale de /v4 del ERP, salvo a direcciones que no van a la red
// (about:, data:, blob:), que cargan los marcos de las páginas (srcdoc, about:blank...).
// WebKitGTK no dice aquí qué marco navega: para el principal las bloquea la regla
// kReglaMarcoPrincipal (salvo about:blank, que no contacta a nadie y el registro ignora).
// Los marcos siguen atados al confinamiento de red (solo el host del ERP es alcanzable).
// Ninguna ventana nueva; una respuesta que la vista no puede mostrar no se descarga.
gboolean alDecidir(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType tipo, gpointer) {
  switch (tipo) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* accion = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(accion));
      if (uri == nullptr || !(Routes::InScope(uri) || Routes::SinRed(uri))) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      return FALSE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* r = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (!webkit_response_policy_decision_is_mime_type_supported(r)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      return FALSE;
    }
  }
  return FALSE;
}

// Without a returned widget WebKit has no view in which to open the window; this backs up the
// refusal in alDecidir.
GtkWidget* alCrear(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

gboolean alPedirPermiso(WebKitWebView*, WebKitPermissionRequest* p, gpointer) {
  webkit_permission_request_deny(p);
  return TRUE;
}

// Answers a page that only asks for the state of a permission, so it reads the same refusal that
// alPedirPermiso would give it.
gboolean alConsultarPermiso(WebKitWebView*, WebKitPermissionStateQuery* q, gpointer) {
  webkit_permission_state_query_finish(q, WEBKIT_PERMISSION_STATE_DENIED);
  return TRUE;
}

TipoDialogo tipoDialogo(WebKitScriptDialogType t) {
  switch (t) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
      return TipoDialogo::confirmacion;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
      return TipoDialogo::pregunta;
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      return TipoDialogo::salida;
    case WEBKIT_SCRIPT_DIALOG_ALERT:
      break;
  }
  return TipoDialogo::aviso;
}

// Diálogos del guion de la página: los lee y contesta la persona, en una ventana propia; al
// contestar (o al destruirse la ventana) la página sigue.
gboolean alDialogo(WebKitWebView* vista, WebKitScriptDialog* d, gpointer) {
  const char* mensaje = webkit_script_dialog_get_message(d);
  DialogoPagina dialogo{tipoDialogo(webkit_script_dialog_get_dialog_type(d)), mensaje ? mensaje : "", ""};
  if (dialogo.tipo == TipoDialogo::pregunta) {
    const char* inicial = webkit_script_dialog_prompt_get_default_text(d);
    dialogo.textoInicial = inicial ? inicial : "";
  }
  webkit_script_dialog_ref(d);
  mostrarDialogoPagina(GTK_WIDGET(vista), dialogo, [d](bool acepta, const std::string& texto) {
    switch (webkit_script_dialog_get_dialog_type(d)) {
      case WEBKIT_SCRIPT_DIALOG_CONFIRM:
      case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
        webkit_script_dialog_confirm_set_confirmed(d, acepta);
        break;
      case WEBKIT_SCRIPT_DIALOG_PROMPT:
        // Sin respuesta, prompt() devuelve null a la página.
        if (acepta) webkit_script_dialog_prompt_set_text(d, texto.c_str());
        break;
      case WEBKIT_SCRIPT_DIALOG_ALERT:
        break;
    }
    webkit_script_dialog_close(d);
    webkit_script_dialog_unref(d);
  });
  return TRUE;
}

// TRUE marks the request as handled, so WebKit does not show its own credentials dialog.
gboolean alAutenticar(WebKitWebView*, WebKitAuthenticationRequest* a, gpointer) {
  webkit_authentication_request_cancel(a);
  return TRUE;
}

gboolean rechazar(gpointer) { return TRUE; }

gboolean alMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
  return TRUE;
}

gboolean alAbrirInspector(WebKitWebInspector*, gpointer) { return TRUE; }

// Connected to the context rather than to the view, so it covers downloads however they begin.
void alDescargar(WebKitWebContext*, WebKitDownload* d, gpointer) { webkit_download_cancel(d); }

void alTerminarProceso(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer datos) {
  auto* n = static_cast<NavegadorWebKit*>(datos);
  proteger(n->piloto(), [](PilotForm& p) { p.procesoFallido(); });
}

// Carries the callback across the asynchronous call: evaluarRendimiento creates it and alEvaluar
// takes ownership.
struct Espera {
  std::function<void(std::optional<std::string>)> alTerminar;
};

void alEvaluar(GObject* fuente, GAsyncResult* resultado, gpointer datos) {
  // Ownership is taken before anything else, so the early return on cancellation frees it too.
  std::unique_ptr<Espera> espera(static_cast<Espera*>(datos));
  GError* error = nullptr;
  JSCValue* valor =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(fuente), resultado, &error);
  std::optional<std::string> texto;
  if (valor != nullptr) {
    // If there is no JSON text, `texto` stays empty and the caller receives nullopt, just as after
    // a script error.
    if (char* json = jsc_value_to_json(valor, 0)) {
      texto = json;
      g_free(json);
    }
    g_object_unref(valor);
  }
  if (error != nullptr) {
    // The destructor cancels pending evaluations. In that case the callback is not invoked,
    // because the PilotForm it captured may be going away as well.
    const bool cancelada = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    g_error_free(error);
    if (cancelada) return;  // la ventana se cerró
  }
  espera->alTerminar(std::move(texto));
}

// Regla de bloqueo de WebKit: el documento del marco principal nunca es data: ni blob:; los
// marcos sí pueden cargarlos (el guardián de alcance los deja). about:blank no pasa por el
// cargador, y ninguna regla lo alcanza.
constexpr const char* kReglaMarcoPrincipal =
    R"([{"trigger":{"url-filter":"^data:","resource-type":["top-document"]},"action":{"type":"block"}},)"
    R"({"trigger":{"url-filter":"^blob:","resource-type":["top-document"]},"action":{"type":"block"}}])";

struct EsperaFiltro {
  WebKitUserContentFilter* filtro = nullptr;
  bool lista = false;
};

void alGuardarFiltro(GObject* fuente, GAsyncResult* resultado, gpointer datos) {
  auto* e = static_cast<EsperaFiltro*>(datos);
  e->filtro = webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(fuente),
                                                           resultado, nullptr);
  e->lista = true;
}

gboolean cancelarFiltro(gpointer cancelar) {
  g_cancellable_cancel(G_CANCELLABLE(cancelar));
  return G_SOURCE_REMOVE;
}

}  // namespace

// Se compila al crear el navegador, antes de mostrar la ventana: la espera gira el bucle de
// eventos, y entonces aún no hay nada de la persona que atender. A lo sumo 10 s.
void NavegadorWebKit::compilarFiltro() {
  const std::string carpeta = perfil_ + "/filtros";
  WebKitUserContentFilterStore* almacen = webkit_user_content_filter_store_new(carpeta.c_str());
  GBytes* regla = g_bytes_new_static(kReglaMarcoPrincipal, std::strlen(kReglaMarcoPrincipal));
  GCancellable* cancelar = g_cancellable_new();
  const guint plazo = g_timeout_add_seconds(10, cancelarFiltro, cancelar);
  EsperaFiltro espera;
  webkit_user_content_filter_store_save(almacen, "marco-principal", regla, cancelar, alGuardarFiltro,
                                        &espera);
  while (!espera.lista) g_main_context_iteration(nullptr, TRUE);
  if (!g_cancellable_is_cancelled(cancelar)) g_source_remove(plazo);
  g_object_unref(cancelar);
  g_bytes_unref(regla);
  g_object_unref(almacen);
  filtro_ = espera.filtro;
}

NavegadorWebKit::NavegadorWebKit(GtkContainer* zona, std::string perfil, bool perfilListo)
    : zona_(zona), perfil_(std::move(perfil)), perfilListo_(perfilListo), cancelar_(g_cancellable_new()) {
  if (perfilListo_) compilarFiltro();
}

NavegadorWebKit::~NavegadorWebKit() {
  g_cancellable_cancel(cancelar_);
  g_object_unref(cancelar_);
  if (contexto_ != nullptr) g_object_unref(contexto_);
  if (datos_ != nullptr) g_object_unref(datos_);
  if (filtro_ != nullptr) webkit_user_content_filter_unref(filtro_);
}

// Compares whole path components, not characters, and does not touch the disk. With the profile
// "/tmp/p", "/tmp/p/cache" is accepted and "/tmp/pq" is not, since "pq" differs from "p".
bool NavegadorWebKit::dentroDelPerfil(const char* carpeta) const {
  if (carpeta == nullptr) return true;  // sin carpeta no guarda nada en disco
  namespace fs = std::filesystem;
  const fs::path base = fs::path(perfil_).lexically_normal();
  const fs::path ruta = fs::path(carpeta).lexically_normal();
  auto b = base.begin(), r = ruta.begin();
  for (; b != base.end(); ++b, ++r) {
    if (b->empty()) continue;  // separador final
    if (r == ruta.end() || *r != *b) return false;
  }
  return true;
}

namespace {

// Pantalla que usa GTK, para saber qué socket debe ver el proceso web.
TipoPantalla tipoPantalla(GdkDisplay* pantalla) {
  if (GDK_IS_X11_DISPLAY(pantalla)) return TipoPantalla::x11;
  if (GDK_IS_WAYLAND_DISPLAY(pantalla)) return TipoPantalla::wayland;
  return TipoPantalla::otra;
}

}  // namespace

bool NavegadorWebKit::cajaArenaPosible() {
  GdkDisplay* pantalla = gtk_widget_get_display(GTK_WIDGET(zona_));
  if (pantalla == nullptr) return false;
  const char* nombre = gdk_display_get_name(pantalla);
  const auto socket = socketPantallaCaja(tipoPantalla(pantalla), nombre ? nombre : "");
  return socket && socketPresente(*socket) && bubblewrapAisla();
}

bool NavegadorWebKit::abrir() {
  if (!perfilListo_ || filtro_ == nullptr || vista_ != nullptr) return false;
  // Sin lo que necesita la caja de arena, el proceso web no arrancaría: la ventana queda en
  // su estado de error en lugar de cerrarse de golpe.
  if (!cajaArenaPosible()) return false;

  // Datos del sitio solo en memoria, y ningún host salvo el ERP alcanzable.
  datos_ = webkit_website_data_manager_new_ephemeral();
  if (!webkit_website_data_manager_is_ephemeral(datos_) ||
      !dentroDelPerfil(webkit_website_data_manager_get_base_data_directory(datos_)) ||
      !dentroDelPerfil(webkit_website_data_manager_get_base_cache_directory(datos_)))
    return false;
  const std::string host(config::hostERP);
  const char* excepciones[] = {host.c_str(), nullptr};
  WebKitNetworkProxySettings* proxy = webkit_network_proxy_settings_new(kProxyMuerto, excepciones);
  webkit_website_data_manager_set_network_proxy_settings(datos_, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
  webkit_network_proxy_settings_free(proxy);
  webkit_website_data_manager_set_tls_errors_policy(datos_, WEBKIT_TLS_ERRORS_POLICY_FAIL);

  contexto_ =
      WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", datos_, nullptr));
  if (!webkit_web_context_is_ephemeral(contexto_) ||
      webkit_web_context_get_website_data_manager(contexto_) != datos_)
    return false;
  webkit_web_context_set_sandbox_enabled(contexto_, TRUE);
  webkit_web_context_set_spell_checking_enabled(contexto_, FALSE);
  g_signal_connect(contexto_, "download-started", G_CALLBACK(alDescargar), this);

  // Al empezar cada documento del ERP se amplía el registro de tiempos de recursos.
  WebKitUserContentManager* contenido = webkit_user_content_manager_new();
  const std::string origen = origenERP();
  const std::string patron1 = origen + "/v4", patron2 = origen + "/v4/*";
  const char* permitidos[] = {patron1.c_str(), patron2.c_str(), nullptr};
  const std::string guionInicio(guionInicioDocumento());
  WebKitUserScript* guion = webkit_user_script_new_for_world(
      guionInicio.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      kMundo, permitidos, nullptr);
  webkit_user_content_manager_add_script(contenido, guion);
  webkit_user_script_unref(guion);
  webkit_user_content_manager_add_filter(contenido, filtro_);

  WebKitSettings* ajustes = webkit_settings_new();
  g_object_set(ajustes, "enable-developer-extras", FALSE, "javascript-can-open-windows-automatically", FALSE,
               "enable-write-console-messages-to-stdout", FALSE, "enable-media-stream", FALSE,
               "enable-webrtc", FALSE, "enable-back-forward-navigation-gestures", FALSE,
               "hardware-acceleration-policy", WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, nullptr);

  vista_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", contexto_, "settings", ajustes,
                                        "user-content-manager", contenido, nullptr));
  g_object_unref(ajustes);
  g_object_unref(contenido);
  if (!webkit_web_view_is_ephemeral(vista_)) return false;

  g_signal_connect(vista_, "decide-policy", G_CALLBACK(alDecidir), this);
  g_signal_connect(vista_, "create", G_CALLBACK(alCrear), this);
  g_signal_connect(vista_, "permission-request", G_CALLBACK(alPedirPermiso), this);
  g_signal_connect(vista_, "query-permission-state", G_CALLBACK(alConsultarPermiso), this);
  g_signal_connect(vista_, "script-dialog", G_CALLBACK(alDialogo), this);
  g_signal_connect(vista_, "authenticate", G_CALLBACK(alAutenticar), this);
  g_signal_connect(vista_, "context-menu", G_CALLBACK(alMenu), this);
  g_signal_connect(vista_, "show-notification", G_CALLBACK(rechazar), this);
  g_signal_connect(vista_, "web-process-terminated", G_CALLBACK(alTerminarProceso), this);
  g_signal_connect(vista_, "load-changed", G_CALLBACK(alCambiarCarga), this);
  g_signal_connect(vista_, "load-failed", G_CALLBACK(alFallarCarga), this);
  g_signal_connect(vista_, "resource-load-started", G_CALLBACK(alEmpezarRecurso), this);
  g_signal_connect(webkit_web_view_get_inspector(vista_), "open-window", G_CALLBACK(alAbrirInspector), this);

  // Aviso de carga fallida, sobre la vista y oculto hasta que haga falta.
  avisoFallo_ = gtk_info_bar_new();
  gtk_info_bar_set_message_type(GTK_INFO_BAR(avisoFallo_), GTK_MESSAGE_ERROR);
  GtkWidget* texto = gtk_label_new(std::string(textos::kCargaFallida).c_str());
  gtk_label_set_line_wrap(GTK_LABEL(texto), TRUE);
  gtk_label_set_xalign(GTK_LABEL(texto), 0);
  gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(avisoFallo_))), texto);
  gtk_widget_show(texto);
  gtk_widget_set_no_show_all(avisoFallo_, TRUE);
  gtk_box_pack_start(GTK_BOX(zona_), avisoFallo_, FALSE, FALSE, 0);

  gtk_box_pack_start(GTK_BOX(zona_), GTK_WIDGET(vista_), TRUE, TRUE, 0);
  gtk_widget_show(GTK_WIDGET(vista_));
  return true;
}

void NavegadorWebKit::mostrarFallo(bool visible) {
  if (avisoFallo_ != nullptr) gtk_widget_set_visible(avisoFallo_, visible);
}

void NavegadorWebKit::navegar(const std::string& direccion) {
  // PilotForm::InitializeAndStart catches this and ends the run with the opening-error text.
  if (vista_ == nullptr) throw std::runtime_error("sin vista web");
  webkit_web_view_load_uri(vista_, direccion.c_str());
}

// Runs the script as the body of an asynchronous function in the isolated world, with `origen`
// available as a variable. Without a view the callback is invoked before returning, so the caller
// must have its own state ready beforehand.
void NavegadorWebKit::evaluarRendimiento(std::function<void(std::optional<std::string>)> alTerminar) {
  if (vista_ == nullptr) {
    alTerminar(std::nullopt);
    return;
  }
  GVariantDict argumentos;
  g_variant_dict_init(&argumentos, nullptr);
  g_variant_dict_insert(&argumentos, "origen", "s", origenERP().c_str());
  const std::string_view cuerpo = guionRendimiento();
  // The length is passed explicitly, so the text needs no terminator. The call consumes the
  // floating variant that g_variant_dict_end returns.
  webkit_web_view_call_async_javascript_function(vista_, cuerpo.data(), static_cast<gssize>(cuerpo.size()),
                                                 g_variant_dict_end(&argumentos), kMundo, nullptr, cancelar_,
                                                 alEvaluar, new Espera{std::move(alTerminar)});
}

}  // namespace trovak::browser22
