/*
 * Drives one browser page over DevTools: it turns protocol events into calls on the listener,
 * answers each intercepted request and keeps the browser window lined up with the control window.
 * preparar comes first: it sets the browser-wide guards, then receives messages until enganchado
 * has stored the page's session and target ids, which the later page orders use. After that suceso
 * routes each event to its handler, and replies arrive through callbacks handed to enviar. The
 * loader id links a navigation across the maps and sets, and perdido_, once set, stays set.
 */
#include "motor.h"

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "rutas.h"
#include "trovak/configuracion.h"

namespace trovak::browser22::cdp {

namespace {

using namespace std::chrono_literals;

// A missing key and a value of another type both give "", so handlers read events without
// throwing. Two absent ids therefore compare equal, which is why callers also test for empty.
std::string texto(const Json& j, const char* clave) {
  const auto it = j.find(clave);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

int entero(const Json& j, const char* clave, int porOmision = 0) {
  const auto it = j.find(clave);
  return it != j.end() && it->is_number() ? it->get<int>() : porOmision;
}

// The result refers either into `j` or to one shared empty object, so `j` must outlive it; don't
// pass a temporary.
const Json& objeto(const Json& j, const char* clave) {
  static const Json vacio = Json::object();
  const auto it = j.find(clave);
  return it != j.end() && it->is_object() ? *it : vacio;
}

// Here script means a request made by running code. A script file has the type "Script" and falls
// into otro.
ClaseRecurso claseDe(std::string_view tipo) {
  if (tipo == "Document") return ClaseRecurso::documento;
  if (tipo == "XHR" || tipo == "Fetch") return ClaseRecurso::script;
  return ClaseRecurso::otro;
}

TipoDialogo tipoDialogo(std::string_view tipo) {
  if (tipo == "confirm") return TipoDialogo::confirmacion;
  if (tipo == "prompt") return TipoDialogo::pregunta;
  if (tipo == "beforeunload") return TipoDialogo::salida;
  return TipoDialogo::aviso;
}

// A prefix match alone would accept longer hosts, so the next character must be "/" or the end:
// origin + "/v4" passes, while origin + ".x/v4" and origin + ":8443/" do not. The comparison is
// case-sensitive.
bool delOrigenERP(std::string_view direccion) {
  const std::string origen = "https://" + std::string(config::hostERP);
  if (direccion.substr(0, origen.size()) != origen) return false;
  return direccion.size() == origen.size() || direccion[origen.size()] == '/';
}

// Permisos que se niegan además de --deny-permission-prompts.
constexpr const char* kPermisosNegados[] = {"geolocation", "notifications",  "camera",         "microphone",
                                            "midi",        "clipboard-read", "display-capture"};

// En el mundo de la página, como cuando el navegador bloquea una ventana emergente:
// window.open no abre nada y devuelve null (la página puede avisar de que se bloqueó). Las
// demás vías de abrir ventanas (target=_blank, teclado) llegan como destinos y se cierran.
constexpr const char* kSinVentanaEmergente =
    "Object.defineProperty(window, 'open', {value: function open() { return null; }, writable: true, "
    "configurable: true});";

}  // namespace

// Documents are judged by Routes::InScope, everything else by origin alone. So an image on the ERP
// host continues whatever its path, while a document there must also be in scope.
Decision decidirPeticion(std::string_view direccion, std::string_view tipo, bool marcoPrincipal) {
  if (tipo == "Document") {
    if (Routes::InScope(direccion)) return Decision::continuar;
    // Failing the top document would put an error page over the current one. In a subframe only
    // that frame is affected, so blocking is enough.
    return marcoPrincipal ? Decision::vacia204 : Decision::bloquear;
  }
  return delOrigenERP(direccion) ? Decision::continuar : Decision::bloquear;
}

Marco marcoNavegador(const Marco& control, std::optional<Marco> area, int alto) {
  Marco m{control.x, control.y + control.alto, control.ancho, alto};
  // The floor is applied last and wins over the area. With m.y = 300 and alto = 720, an area
  // ending at 900 gives 600; one ending at 500 leaves 200, which becomes 300 and runs past the
  // bottom. Without an area, alto is used as it is.
  if (area) m.alto = std::max(300, std::min(alto, area->y + area->alto - m.y));
  return m;
}

// With the browser at y = 150 and a control height of 200, y comes out as -50; an area starting at
// 0 raises it to 0, and the control window overlaps the browser's top 50 pixels. x is not clamped.
std::pair<int, int> posicionControl(const Marco& navegador, int altoControl, std::optional<Marco> area) {
  int y = navegador.y - altoControl;
  if (area) y = std::max(y, area->y);
  return {navegador.x, y};
}

std::optional<std::uintptr_t> ventanaDelNavegador(const std::vector<VentanaVista>& ventanas, long pid,
                                                  const Marco& navegador) {
  const VentanaVista* mejor = nullptr;
  // Widened before multiplying, so that large sizes don't overflow int.
  auto area = [](const Marco& m) { return static_cast<long long>(m.ancho) * m.alto; };
  for (const auto& v : ventanas) {
    // A pid of 0 means that no process was declared. Testing v.pid itself keeps such windows from
    // matching a caller that passes 0.
    if (!v.visible || v.pid != pid || v.pid <= 0) continue;
    if (v.marco == navegador) return v.id;
    // Strictly greater, so the first of several equally large windows is kept.
    if (mejor == nullptr || area(v.marco) > area(mejor->marco)) mejor = &v;
  }
  if (mejor == nullptr) return std::nullopt;
  return mejor->id;
}

// The session and the listener are held by reference and must outlive the motor. The registered
// handler captures this, so the session must deliver no event after destruction.
Motor::Motor(Sesion& sesion, Oyente& oyente, AjustesMotor ajustes, Controlador controlador)
    : sesion_(sesion), oyente_(oyente), ajustes_(std::move(ajustes)), controlador_(std::move(controlador)) {
  sesion_.alSuceso([this](const std::string& m, const Json& p, const std::string& s) { suceso(m, p, s); });
}

// Un diálogo que la persona aún ve se quita sin contestar: su respuesta ya no tendría a quién ir.
Motor::~Motor() { quitarDialogo(); }

// All the steps share one deadline: if plazo is 5 s and the guards take 2 s, 3 s remain for
// attaching and configuring the page.
bool Motor::preparar(std::chrono::milliseconds plazo) {
  const auto hasta = std::chrono::steady_clock::now() + plazo;
  auto resta = [&] {
    return std::max(
        0ms, std::chrono::duration_cast<std::chrono::milliseconds>(hasta - std::chrono::steady_clock::now()));
  };
  // Guardas del navegador entero, antes de que la página pida nada.
  const std::pair<const char*, Json> guardas[] = {
      {"Target.setDiscoverTargets", {{"discover", true}}},
      {"Browser.setDownloadBehavior", {{"behavior", "deny"}}},
      {"Fetch.enable", {{"patterns", Json::array({{{"urlPattern", "*"}}})}, {"handleAuthRequests", true}}},
  };
  // These go out with no session id, so they apply to the browser and not to one page.
  // Interception has to be on before the page is released to run, or its first requests would
  // escape decidirPeticion.
  for (const auto& [metodo, params] : guardas) {
    if (!sesion_.llamar(metodo, params, {}, resta()).ok) return false;
  }
  for (const char* permiso : kPermisosNegados) {
    // Un nombre que esta versión no conoce se rechaza; la pregunta ya se niega por bandera.
    (void)sesion_.llamar(
        "Browser.setPermission",
        {{"permission", {{"name", permiso}}}, {"setting", "denied"}, {"origin", ajustes_.origenERP}}, {},
        resta());
  }
  // New targets start paused and wait for Runtime.runIfWaitingForDebugger: configurarPagina sends
  // it last for the own page, enganchado at once for any other. With flatten, each target's
  // messages carry their own session id over the same connection.
  if (!sesion_
           .llamar("Target.setAutoAttach",
                   {{"autoAttach", true}, {"waitForDebuggerOnStart", true}, {"flatten", true}}, {}, resta())
           .ok)
    return false;
  // La ventana de aplicación ya existe: su página llega enganchada enseguida.
  while (sesionPagina_.empty() && !sesion_.cerrada()) {
    if (resta() <= 0ms) return false;
    (void)sesion_.recibirUno(resta());
  }
  // The loop also ends when the session closes, so the page has to be checked again.
  if (sesionPagina_.empty() || !configurarPagina(resta())) return false;
  // Only queues orders. Failing to place the window doesn't make preparar fail.
  colocarVentana();
  return true;
}

bool Motor::configurarPagina(std::chrono::milliseconds plazo) {
  const auto hasta = std::chrono::steady_clock::now() + plazo;
  // The order matters: the page is still paused, and the event domains and both start scripts must
  // be in place before the last order lets it run. The first script goes into the isolated world,
  // the second into the page's own.
  const std::pair<const char*, Json> ordenes[] = {
      {"Page.enable", Json::object()},
      {"Page.setLifecycleEventsEnabled", {{"enabled", true}}},
      {"Network.enable", Json::object()},
      {"Inspector.enable", Json::object()},
      {"Page.addScriptToEvaluateOnNewDocument", {{"source", ajustes_.guionInicio}, {"worldName", kMundo}}},
      {"Page.addScriptToEvaluateOnNewDocument", {{"source", kSinVentanaEmergente}}},
      {"Runtime.runIfWaitingForDebugger", Json::object()},
  };
  for (const auto& [metodo, params] : ordenes) {
    const auto resta = std::max(
        0ms, std::chrono::duration_cast<std::chrono::milliseconds>(hasta - std::chrono::steady_clock::now()));
    if (!sesion_.llamar(metodo, params, sesionPagina_, resta).ok) return false;
  }
  return true;
}

// Throws when there is no usable page or the order can't be sent. Success only means that it was
// sent: how the navigation ends is told later by events, through the listener.
void Motor::navegar(const std::string& direccion) {
  if (!conPagina() || perdido_) throw std::runtime_error("sin página del navegador");
  if (!sesion_.enviar("Page.navigate", {{"url", direccion}}, sesionPagina_))
    throw std::runtime_error("el navegador no recibe órdenes");
}

// Works in two chained steps: create the isolated world, then evaluate in the context id it
// returns. Failures are reported as nullopt, and alTerminar can run before this function returns,
// for example when there is no page.
void Motor::evaluarRendimiento(std::function<void(std::optional<std::string>)> alTerminar) {
  if (!conPagina() || perdido_) {
    alTerminar(std::nullopt);
    return;
  }
  // Shared because both reply handlers and the failed-send path below need the same callback.
  auto fin = std::make_shared<std::function<void(std::optional<std::string>)>>(std::move(alTerminar));
  // The script is a function body, so it is wrapped and called with the origin. The newlines keep
  // a trailing line comment in the script from swallowing the closing brace, and dump() yields a
  // quoted, escaped literal.
  const std::string expresion =
      "(function (origen) {\n" + ajustes_.guionRendimiento + "\n})(" + Json(ajustes_.origenERP).dump() + ")";
  auto alEvaluar = [fin](const Respuesta& r) {
    const Json& valor = objeto(r.resultado, "result");
    // A script that throws still gets a successful protocol reply, with exceptionDetails in it, so
    // r.ok alone is not enough.
    if (!r.ok || r.resultado.contains("exceptionDetails") || texto(valor, "type") != "string") {
      (*fin)(std::nullopt);
      return;
    }
    // Como texto JSON de una cadena, igual que en el otro motor.
    (*fin)(Json(valor["value"]).dump());
  };
  auto alCrearMundo = [this, fin, expresion, alEvaluar](const Respuesta& r) {
    const auto contexto = r.resultado.find("executionContextId");
    // The page may have been lost while the world was being created, so perdido_ is tested again
    // here.
    if (!r.ok || contexto == r.resultado.end() || !contexto->is_number_integer() || perdido_) {
      (*fin)(std::nullopt);
      return;
    }
    if (!sesion_.enviar("Runtime.evaluate",
                        {{"expression", expresion},
                         {"contextId", *contexto},
                         {"returnByValue", true},
                         {"awaitPromise", true}},
                        sesionPagina_, alEvaluar))
      (*fin)(std::nullopt);
  };
  if (!sesion_.enviar("Page.createIsolatedWorld", {{"frameId", idPagina_}, {"worldName", kMundo}},
                      sesionPagina_, alCrearMundo))
    (*fin)(std::nullopt);
}

// Three steps, each started by the previous reply: find the window id, set its bounds, record
// them. colocada_ is filled only once the browser accepts the bounds, and seguirVentana does
// nothing until then.
void Motor::colocarVentana() {
  if (!controlador_.marco) return;
  sesion_.enviar("Browser.getWindowForTarget", {{"targetId", idPagina_}}, {}, [this](const Respuesta& r) {
    // Read when the reply arrives, not when the order is sent, so the control window's latest
    // position is used.
    const auto m = controlador_.marco();
    if (!r.ok || !m) return;
    ventana_ = entero(r.resultado, "windowId", -1);
    const Marco debajo =
        marcoNavegador(*m, controlador_.area ? controlador_.area() : std::nullopt, ajustes_.altoNavegador);
    sesion_.enviar("Browser.setWindowBounds",
                   {{"windowId", *ventana_},
                    {"bounds",
                     {{"left", debajo.x},
                      {"top", debajo.y},
                      {"width", debajo.ancho},
                      {"height", debajo.alto},
                      {"windowState", "normal"}}}},
                   {}, [this, debajo](const Respuesta& r2) {
                     if (!r2.ok) return;
                     colocada_ = debajo;
                     if (controlador_.encimaDe) controlador_.encimaDe(debajo, false);
                   });
  });
}

// Called repeatedly, but consultandoVentana_ allows a single query in flight, so slow replies
// don't pile up.
void Motor::seguirVentana() {
  if (!ventana_ || !colocada_ || perdido_ || consultandoVentana_ || !controlador_.mover) return;
  consultandoVentana_ = true;
  sesion_.enviar("Browser.getWindowBounds", {{"windowId", *ventana_}}, {}, [this](const Respuesta& r) {
    // Cleared before looking at the result, so a failed query doesn't stop later ones.
    consultandoVentana_ = false;
    if (!r.ok) return;
    const Json& b = objeto(r.resultado, "bounds");
    const Marco ahora{entero(b, "left"), entero(b, "top"), entero(b, "width"), entero(b, "height")};
    // Only the corner counts; a change of size alone is not a move. If the browser was placed at
    // (100, 300) and is now at (140, 300), a control window 200 high goes to (140, 100), unless
    // the area limits it.
    const bool movida = ahora.x != colocada_->x || ahora.y != colocada_->y;
    if (movida) {
      const auto m = controlador_.marco ? controlador_.marco() : std::nullopt;
      // Updated even when the control window's position is unknown, so the same move is not
      // reported again on the next tick.
      colocada_ = ahora;
      if (m) {
        const auto [x, y] =
            posicionControl(ahora, m->alto, controlador_.area ? controlador_.area() : std::nullopt);
        controlador_.mover(x, y);
      }
    }
    // También sin moverse: la ventana del navegador puede no estar aún a la vista al colocarla.
    if (controlador_.encimaDe) controlador_.encimaDe(ahora, movida);
  });
}

void Motor::cerrar() {
  if (cerrando_) return;
  // Set before asking, so that the loss of the page that follows is not reported as a failed
  // process.
  cerrando_ = true;
  if (!perdido_) (void)sesion_.enviar("Browser.close");
}

void Motor::finTransporte() { perderNavegador(); }

// One crash can arrive as several signals: a crashed target, a detached session, the end of the
// transport. The flag lets only the first through, and it is set before the dialog is removed so
// that a late answer is not sent.
void Motor::perderNavegador() {
  if (perdido_) return;
  perdido_ = true;
  quitarDialogo();
  if (!cerrando_) oyente_.procesoFallido();
}

// Fetch and Target events belong to the whole browser and dialogs may come from foreign pages, so
// they are handled before the session filter. What follows the filter is accepted from the own
// page only. Unlisted methods are ignored.
void Motor::suceso(const std::string& metodo, const Json& p, const std::string& sesion) {
  if (metodo == "Fetch.requestPaused") return pausada(p);
  if (metodo == "Fetch.authRequired") {
    // Cancelling answers the challenge without credentials; unanswered, the request would stay
    // paused.
    sesion_.enviar("Fetch.continueWithAuth", {{"requestId", texto(p, "requestId")},
                                              {"authChallengeResponse", {{"response", "CancelAuth"}}}});
    return;
  }
  if (metodo == "Target.attachedToTarget") return enganchado(p);
  if (metodo == "Target.detachedFromTarget") return desenganchado(p);
  if (metodo == "Target.targetCrashed") {
    // Before the page is attached idPagina_ is empty and would equal a missing targetId.
    if (texto(p, "targetId") == idPagina_ && !idPagina_.empty()) perderNavegador();
    return;
  }
  if (metodo == "Page.javascriptDialogOpening") return dialogoAbierto(p, sesion);
  if (sesion.empty() || sesion != sesionPagina_) return;
  if (metodo == "Inspector.targetCrashed") return perderNavegador();
  if (metodo == "Page.javascriptDialogClosed") return quitarDialogo();
  if (metodo == "Page.frameStartedNavigating") return navegacionEmpezada(p);
  if (metodo == "Page.frameNavigated") return documentoConfirmado(p);
  if (metodo == "Network.requestWillBeSent") return pedidoEnviado(p);
  if (metodo == "Network.responseReceived") return respuestaRecibida(p);
  if (metodo == "Network.loadingFailed") return cargaFallida(p);
  if (metodo == "Network.loadingFinished") return cargaTerminada(p);
  if (metodo == "Page.lifecycleEvent") return ciclo(p);
}

void Motor::enganchado(const Json& p) {
  const std::string s = texto(p, "sessionId");
  const Json& info = objeto(p, "targetInfo");
  const std::string tipo = texto(info, "type"), destino = texto(info, "targetId");
  if (s.empty()) return;
  // sesionPagina_ is never cleared, so only the first page is adopted. It is left paused on
  // purpose: configurarPagina releases it once its scripts are set.
  if (tipo == "page" && sesionPagina_.empty() && !perdido_) {
    sesionPagina_ = s;
    idPagina_ = destino;
    return;
  }
  // Cualquier otra página (ventana emergente, pestaña o ventana nueva, herramientas de
  // desarrollo) se suelta y se cierra: cerrarla sin soltarla antes deja colgada a la que la abrió.
  sesion_.enviar("Runtime.runIfWaitingForDebugger", Json::object(), s);
  // Iframes and workers are part of the page, so they are released and kept. Any other type,
  // "service_worker" included, is closed.
  if (tipo == "iframe" || tipo == "worker") return;
  // Noted before closing, so that pausada blocks what the target still requests in the meantime.
  ajenos_.insert(destino);
  sesion_.enviar("Target.closeTarget", {{"targetId", destino}});
}

void Motor::desenganchado(const Json& p) {
  if (!sesionPagina_.empty() && texto(p, "sessionId") == sesionPagina_) perderNavegador();
}

// Each paused request needs one of the three answers below, or it stays waiting in the browser.
void Motor::pausada(const Json& p) {
  const std::string id = texto(p, "requestId");
  const std::string marco = texto(p, "frameId");
  Decision d = decidirPeticion(texto(objeto(p, "request"), "url"), texto(p, "resourceType"),
                               !marco.empty() && marco == idPagina_);
  // Overrides the decision by address: a popup pointing at an ERP page in scope would otherwise be
  // allowed to load.
  if (ajenos_.count(marco) != 0) d = Decision::bloquear;
  switch (d) {
    case Decision::continuar:
      sesion_.enviar("Fetch.continueRequest", {{"requestId", id}});
      break;
    case Decision::vacia204:
      sesion_.enviar(
          "Fetch.fulfillRequest",
          {{"requestId", id}, {"responseCode", 204}, {"responseHeaders", Json::array()}, {"body", ""}});
      break;
    case Decision::bloquear:
      sesion_.enviar("Fetch.failRequest", {{"requestId", id}, {"errorReason", "BlockedByClient"}});
      break;
  }
}

// Gives a loader its number, from 1 upwards, the first time it is seen and the same one
// afterwards, so redirects keep their id. Being in navegaciones_ is also how other handlers
// recognise a main-frame navigation.
std::uint64_t Motor::idNavegacion(const std::string& loader) {
  auto [it, nueva] = navegaciones_.try_emplace(loader, 0);
  if (nueva) it->second = ++ultimaNavegacion_;
  return it->second;
}

void Motor::navegacionEmpezada(const Json& p) {
  const std::string tipo = texto(p, "navigationType");
  // Moves within the same document load nothing and would never get a "load" to complete them.
  if (texto(p, "frameId") != idPagina_ || tipo == "sameDocument" || tipo == "historySameDocument") return;
  const std::string direccion = texto(p, "url");
  // Una navegación del marco principal que no va a la red (data:, blob:, about:, file:...) no
  // pasa por la intercepción: se detiene aquí, y la página sigue donde estaba.
  if (direccion.rfind("https://", 0) != 0 && direccion.rfind("http://", 0) != 0) {
    sesion_.enviar("Page.stopLoading", Json::object(), sesionPagina_);
    return;
  }
  const std::string loader = texto(p, "loaderId");
  // A loader already registered is skipped; its redirects come through pedidoEnviado.
  if (loader.empty() || navegaciones_.count(loader) != 0) return;
  empezar(loader, direccion);
}

// Either announces the navigation, updates its address or makes it wait. If A is on view and still
// loading when B starts, B goes to pendiente_; A's "load" completes A, and soltarPendiente then
// announces B.
void Motor::empezar(const std::string& loader, const std::string& direccion) {
  (void)idNavegacion(loader);
  // La misma navegación que sigue (una redirección): la ventana reemplaza su dirección.
  if (anunciadas_.count(loader) != 0) return anunciar(loader, direccion);
  if (pendiente_ && pendiente_->loader == loader) {
    pendiente_->direccion = direccion;
    return;
  }
  // La página se va (por guion) antes de su "load": la nueva espera a que la anterior termine,
  // con su "load" o al confirmarse el documento nuevo. Una que esperaba y nunca llegó a
  // confirmarse queda atrás sin contarse.
  if (documento_ && *documento_ != loader && completadas_.count(*documento_) == 0) {
    pendiente_ = Pendiente{loader, direccion};
    return;
  }
  anunciar(loader, direccion);
}

// Can run more than once for a loader: the listener then gets the same id with a newer address.
void Motor::anunciar(const std::string& loader, const std::string& direccion) {
  anunciadas_.insert(loader);
  oyente_.navegacionIniciada(idNavegacion(loader), direccion);
}

// Ignores navigations that were never announced, and the insertion lets each one finish only once.
// A 404 page that loads counts as success with status 404; a failure reports 0 even if a status
// had arrived.
void Motor::completar(const std::string& loader, bool exito) {
  if (anunciadas_.count(loader) == 0 || !completadas_.insert(loader).second) return;
  const auto estado = estadoDocumento_.find(loader);
  oyente_.navegacionCompletada(idNavegacion(loader), exito,
                               exito && estado != estadoDocumento_.end() ? estado->second : 0);
}

void Motor::soltarPendiente() {
  if (!pendiente_) return;
  const Pendiente p = std::move(*pendiente_);
  // Emptied before the listener is told, so a call back into the motor finds no stale navigation
  // waiting.
  pendiente_.reset();
  anunciar(p.loader, p.direccion);
}

// El marco principal muestra un documento nuevo: el anterior queda atrás (sin éxito si no
// llegó a su "load"); la navegación toma la dirección que de verdad cargó, tras redirecciones
// de cualquier clase. La página de error del navegador (unreachableUrl) no es una carga: su
// navegación termina sin éxito, y su "load" no cuenta.
void Motor::documentoConfirmado(const Json& p) {
  const Json& marco = objeto(p, "frame");
  if (texto(marco, "id") != idPagina_ || marco.contains("parentId")) return;
  const std::string loader = texto(marco, "loaderId");
  // Has no effect if the previous document already had its "load".
  if (documento_ && *documento_ != loader) completar(*documento_, false);
  if (pendiente_ && pendiente_->loader != loader) pendiente_.reset();
  // No navigation is known for this document, so documento_ is emptied; otherwise the next
  // navigation would wait for a completion that can't come.
  if (loader.empty() || navegaciones_.count(loader) == 0) {
    documento_.reset();
    pendiente_.reset();
    return;
  }
  documento_ = loader;
  pendiente_.reset();
  const std::string inalcanzable = texto(marco, "unreachableUrl");
  if (!inalcanzable.empty()) {
    // A navigation that failed while waiting was never announced, and completar would ignore it.
    // Announcing it here gives the listener its start before its end.
    if (anunciadas_.count(loader) == 0) anunciar(loader, inalcanzable);
    // Recorded so that ciclo ignores the error page's own "load".
    documentosFallidos_.insert(loader);
    completar(loader, false);
    return;
  }
  // The protocol gives the fragment apart from the address: "/v4/a" and "#b" are announced as
  // "/v4/a#b".
  anunciar(loader, texto(marco, "url") + texto(marco, "urlFragment"));
}

// Un diálogo de la página propia lo ve y lo contesta la persona; el de cualquier otra (que
// se está cerrando) se rechaza.
void Motor::dialogoAbierto(const Json& p, const std::string& sesion) {
  if (sesion.empty() || sesion != sesionPagina_ || !controlador_.dialogo || perdido_) {
    // A JavaScript dialog blocks its page until answered, so the refusal goes to the session that
    // opened it.
    sesion_.enviar("Page.handleJavaScriptDialog", {{"accept", false}}, sesion);
    return;
  }
  quitarDialogo();
  const DialogoPagina d{tipoDialogo(texto(p, "type")), texto(p, "message"), texto(p, "defaultPrompt")};
  const bool pregunta = d.tipo == TipoDialogo::pregunta;
  // The closer stays stored after the person answers and runs when Page.javascriptDialogClosed
  // arrives, so it must tolerate a dialog already answered. The text is sent only for an accepted
  // prompt.
  cerrarDialogo_ = controlador_.dialogo(d, [this, pregunta](bool acepta, const std::string& t) {
    if (perdido_) return;
    Json params = {{"accept", acepta}};
    if (pregunta && acepta) params["promptText"] = t;
    sesion_.enviar("Page.handleJavaScriptDialog", params, sesionPagina_);
  });
}

void Motor::quitarDialogo() {
  if (!cerrarDialogo_) return;
  // Taken out of the member before the call, so that a nested quitarDialogo doesn't run it twice.
  auto cerrar = std::move(cerrarDialogo_);
  cerrarDialogo_ = nullptr;
  cerrar();
}

// A redirect reuses the request id, and its event carries the response to the previous hop. For A
// answering 302 towards B, the listener gets the request for A, then A's response with 302, then
// the request for B.
void Motor::pedidoEnviado(const Json& p) {
  const std::string id = texto(p, "requestId"), loader = texto(p, "loaderId");
  const Json& pedido = objeto(p, "request");
  const std::string tipo = texto(p, "type");
  // For a main document the request id equals the loader id. The handlers below rely on this when
  // they look up navegaciones_ by request id.
  const bool documentoPrincipal = tipo == "Document" && texto(p, "frameId") == idPagina_ && id == loader;
  const auto previo = pedidos_.find(id);
  const auto redireccion = p.find("redirectResponse");
  const bool redirigida = redireccion != p.end() && redireccion->is_object();
  if (redirigida && previo != pedidos_.end() && !previo->second.respondido)
    oyente_.respuesta(previo->second.direccion, previo->second.metodo, entero(*redireccion, "status"));
  Pedido nuevo{texto(pedido, "url"), texto(pedido, "method"), claseDe(tipo), false};
  if (nuevo.metodo.empty()) nuevo.metodo = "GET";
  // Covers redirects and navigations that navegacionEmpezada did not register. It precedes the
  // request notice, so a navigation that need not wait is announced before its own request.
  if (documentoPrincipal && (redirigida || navegaciones_.count(loader) == 0))
    empezar(loader, nuevo.direccion);
  oyente_.peticion(nuevo.direccion, nuevo.metodo, nuevo.clase);
  // Replaces the previous hop's entry, so respondido starts as false again for the new address.
  pedidos_[id] = std::move(nuevo);
}

void Motor::respuestaRecibida(const Json& p) {
  const std::string id = texto(p, "requestId");
  const auto it = pedidos_.find(id);
  if (it == pedidos_.end() || it->second.respondido) return;
  it->second.respondido = true;
  const int estado = entero(objeto(p, "response"), "status");
  // Stored for completar, which reports it when the document's "load" arrives.
  if (navegaciones_.count(id) != 0) estadoDocumento_[id] = estado;
  oyente_.respuesta(it->second.direccion, it->second.metodo, estado);
}

void Motor::cargaFallida(const Json& p) {
  const std::string id = texto(p, "requestId");
  const auto it = pedidos_.find(id);
  if (it == pedidos_.end()) return;
  const bool respondido = it->second.respondido;
  // Copied because erasing the entry invalidates the iterator.
  const Pedido pedido = it->second;
  pedidos_.erase(it);
  // A request that already had its response, and then broke off while loading, is not reported a
  // second time.
  if (!respondido) oyente_.fallo(pedido.direccion, pedido.metodo);
  // El documento de una navegación que falló: la navegación termina sin éxito. Si aún
  // esperaba a la anterior, no empieza: lo decide su página de error, si llega a mostrarse.
  if (navegaciones_.count(id) == 0 || !documentosFallidos_.insert(id).second) return;
  if (pendiente_ && pendiente_->loader == id) {
    pendiente_.reset();
    return;
  }
  completar(id, false);
}

// Finished requests are dropped, so pedidos_ holds only those still in progress.
void Motor::cargaTerminada(const Json& p) { pedidos_.erase(texto(p, "requestId")); }

void Motor::ciclo(const Json& p) {
  if (texto(p, "name") != "load" || texto(p, "frameId") != idPagina_) return;
  const std::string loader = texto(p, "loaderId");
  // Leaves out documents with no known navigation and failed ones, whose "load" comes from the
  // error page.
  if (navegaciones_.count(loader) == 0 || documentosFallidos_.count(loader) != 0) return;
  completar(loader, true);
  // After completar, so the listener sees the end of one navigation before the start of the next.
  soltarPendiente();
}

}  // namespace trovak::browser22::cdp
