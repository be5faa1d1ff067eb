// El motor de DevTools contra un navegador falso en memoria: la preparación (guardas antes de
// la página), la traducción de sucesos a los de la ventana, las decisiones sobre peticiones y
// destinos nuevos, el guion de rendimiento, la pérdida del navegador y la ventana que sigue.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "cdp/motor.h"

namespace trovak::browser22::cdp {
namespace {

using namespace std::chrono_literals;

constexpr const char* kPagina = "P1";  // targetId y marco principal de la página propia
constexpr const char* kSesion = "S1";  // su sessionId
// An origin without a final slash, so the tests can append paths such as "/v4" directly.
const std::string kERP = "https://erp.trovak.test";

// Navegador falso: guarda cada orden y contesta con lo que diga `responder` (por omisión, un
// resultado vacío; al auto-enganche, la página ya abierta).
class NavegadorFalso : public Transporte {
 public:
  // Orders are only appended, so a test can note the size before an action and look at what came
  // after that index.
  std::vector<Json> ordenes;
  // A test that replaces this can still hand the orders it does not care about to respuestaComun.
  std::function<std::vector<Json>(const Json&)> responder = [](const Json& o) { return respuestaComun(o); };

  // Answers one order with the messages the browser would send, in order. The fixed numbers
  // reappear in the tests: window 3 in the bounds orders and context 9 in the evaluation.
  static std::vector<Json> respuestaComun(const Json& o) {
    const std::string m = o["method"];
    std::vector<Json> r;
    // The attachment event is queued ahead of the reply to the order, so the page is already known
    // when that reply is read.
    if (m == "Target.setAutoAttach")
      r.push_back({{"method", "Target.attachedToTarget"},
                   {"params",
                    {{"sessionId", kSesion},
                     {"targetInfo", {{"targetId", kPagina}, {"type", "page"}}},
                     {"waitingForDebugger", false}}}});
    Json resultado = Json::object();
    if (m == "Browser.getWindowForTarget") resultado = {{"windowId", 3}};
    if (m == "Page.createIsolatedWorld") resultado = {{"executionContextId", 9}};
    if (m == "Runtime.evaluate") resultado = {{"result", {{"type", "string"}, {"value", "1|2"}}}};
    Json respuesta = {{"id", o["id"]}, {"result", resultado}};
    // A reply repeats the session of its order. Orders to the browser itself carry none, and
    // neither do their replies.
    if (o.contains("sessionId")) respuesta["sessionId"] = o["sessionId"];
    r.push_back(respuesta);
    return r;
  }

  // Records the order and queues its answers without delivering them. They reach the session
  // later, through recibir or entregar, so no reply is processed while the order is still being
  // sent.
  bool enviar(std::string_view m) override {
    ordenes.push_back(Json::parse(m));
    for (const auto& r : responder(ordenes.back())) entrantes_.push_back(r.dump());
    return true;
  }
  // The time limit is ignored: with an empty queue the answer is "plazo" at once, so this function
  // does not sleep.
  Recepcion recibir(std::chrono::milliseconds) override {
    if (entrantes_.empty()) return {Recepcion::Estado::plazo, {}};
    Recepcion r{Recepcion::Estado::mensaje, entrantes_.front()};
    entrantes_.pop_front();
    return r;
  }
  // Entrega a la sesión las respuestas que quedaron en cola (fuera de llamar).
  void entregar(Sesion& s) {
    // The message is copied and removed before it is processed, because processing may send new
    // orders whose replies go into this same queue. The loop runs until those are delivered as
    // well.
    while (!entrantes_.empty()) {
      const std::string m = entrantes_.front();
      entrantes_.pop_front();
      s.procesar(m);
    }
  }
  // Métodos enviados desde la orden `desde`, con su sessionId si lo llevan.
  std::vector<std::string> metodos(std::size_t desde = 0) const {
    // Gives "Page.enable@S1" for an order to the page and plain "Target.closeTarget" for one to
    // the browser, so a comparison checks method, destination and order together.
    std::vector<std::string> r;
    for (std::size_t i = desde; i < ordenes.size(); ++i)
      r.push_back(ordenes[i]["method"].get<std::string>() +
                  (ordenes[i].contains("sessionId") ? "@" + ordenes[i]["sessionId"].get<std::string>() : ""));
    return r;
  }

 private:
  std::deque<std::string> entrantes_;
};

// Turns each notice into a line of text in a single list, so the tests also check the order
// between notices of different kinds, for example "nav 1 ..." before "pide GET ...".
class OyenteFalso : public Oyente {
 public:
  std::vector<std::string> vistos;
  void navegacionIniciada(std::uint64_t id, std::string_view d) override {
    vistos.push_back("nav " + std::to_string(id) + " " + std::string(d));
  }
  void navegacionCompletada(std::uint64_t id, bool exito, int estado) override {
    vistos.push_back("fin " + std::to_string(id) + (exito ? " ok " : " mal ") + std::to_string(estado));
  }
  void peticion(std::string_view d, std::string_view m, ClaseRecurso c) override {
    // Indexed by the numeric value of ClaseRecurso, so these names must follow the order of the
    // enumeration. A new class added there needs its name here.
    const char* clases[] = {"documento", "script", "otro"};
    vistos.push_back("pide " + std::string(m) + " " + std::string(d) + " " + clases[static_cast<int>(c)]);
  }
  void respuesta(std::string_view d, std::string_view m, int estado) override {
    vistos.push_back("resp " + std::string(m) + " " + std::string(d) + " " + std::to_string(estado));
  }
  void fallo(std::string_view d, std::string_view m) override {
    vistos.push_back("falla " + std::string(m) + " " + std::string(d));
  }
  void procesoFallido() override { vistos.push_back("caido"); }
};

// The full set-up, kept apart from the gtest fixture so that a test can also create several of
// them by hand, one per case, as the last test does.
struct Prueba {
  Prueba()
      : sesion_(navegador_),
        motor_(sesion_, oyente_, {kERP, "return 'x';", "/*inicio*/", 700}, conDialogos()) {}

  // Callbacks that only take notes: the control window's frame comes from marco_, and the moves
  // and stacking requests are stored. They capture this, so the object must stay where it was
  // built.
  Controlador controlador() {
    Controlador c;
    c.marco = [this] { return marco_; };
    c.mover = [this](int x, int y) { movida_.push_back({x, y}); };
    c.encimaDe = [this](const Marco& m, bool movida) { encima_.push_back({m, movida}); };
    return c;
  }
  // Con diálogos que la prueba contesta como la persona.
  Controlador conDialogos() {
    Controlador c = controlador();
    // Keeps the question and the function that answers it, so the test decides when the person
    // replies. What it returns is the function that removes the dialog, and here it only counts
    // calls. A new dialog replaces the stored answer.
    c.dialogo = [this](const DialogoPagina& d, std::function<void(bool, std::string)> responder) {
      dialogos_.push_back(d);
      responder_ = std::move(responder);
      return std::function<void()>([this] { ++quitados_; });
    };
    return c;
  }

  // Leaves the engine ready with a clean slate: the replies still queued are delivered and the
  // notices from the preparation are erased, so each test compares only its own.
  void preparado() {
    ASSERT_TRUE(motor_.preparar(1s));
    navegador_.entregar(sesion_);
    oyente_.vistos.clear();
  }

  // Un suceso de la página propia (o de otra sesión).
  void deLaPagina(const char* metodo, Json params, const char* sesion = kSesion) {
    // The sessionId marks the event as coming from a page. Afterwards the replies to whatever the
    // engine sent because of it are delivered, so the test sees the finished result.
    sesion_.procesar(Json{{"method", metodo}, {"params", std::move(params)}, {"sessionId", sesion}}.dump());
    navegador_.entregar(sesion_);
  }
  // Without sessionId the event belongs to the browser as a whole, which is how these tests send
  // paused requests and new targets.
  void delNavegador(const char* metodo, Json params) {
    sesion_.procesar(Json{{"method", metodo}, {"params", std::move(params)}}.dump());
    navegador_.entregar(sesion_);
  }

  // Members are built in the order they are declared. The session needs the browser, and the
  // engine needs the session, the listener and the callbacks that use the fields below, so motor_
  // must stay last; it is also destroyed first.
  NavegadorFalso navegador_;
  Sesion sesion_;
  OyenteFalso oyente_;
  // Left 100, top 50, width 1000, height 180: the lower edge is at 230, the top expected for the
  // browser window.
  std::optional<Marco> marco_ = Marco{100, 50, 1000, 180};
  std::vector<std::pair<int, int>> movida_;
  std::vector<std::pair<Marco, bool>> encima_;
  std::vector<DialogoPagina> dialogos_;
  std::function<void(bool, std::string)> responder_;
  int quitados_ = 0;
  Motor motor_;
};

class MotorCDP : public ::testing::Test, public Prueba {};

TEST_F(MotorCDP, PrepararPoneLasGuardasAntesDeLaPaginaYColocaLaVentanaDebajo) {
  preparado();
  const auto m = navegador_.metodos();
  // A method that was not sent gives the size of the list, which is greater than any real
  // position, so a missing guard fails the comparison below.
  auto pos = [&](const std::string& metodo) { return std::find(m.begin(), m.end(), metodo) - m.begin(); };
  const auto enganche = pos("Target.setAutoAttach");
  for (const char* guarda : {"Browser.setDownloadBehavior", "Fetch.enable", "Browser.setPermission"}) {
    SCOPED_TRACE(guarda);
    EXPECT_LT(pos(guarda), enganche);
  }
  std::map<std::string, Json> params;  // la última de cada método
  // Later orders overwrite earlier ones with the same method, so for Browser.setPermission only
  // the last one is examined.
  for (const auto& o : navegador_.ordenes) params[o["method"]] = o["params"];
  EXPECT_EQ(params["Fetch.enable"]["patterns"], Json::parse(R"([{"urlPattern":"*"}])"));
  EXPECT_EQ(params["Browser.setDownloadBehavior"]["behavior"], "deny");
  EXPECT_EQ(params["Target.setAutoAttach"],
            Json::parse(R"({"autoAttach":true,"waitForDebuggerOnStart":true,"flatten":true})"));
  EXPECT_EQ(params["Browser.setPermission"]["setting"], "denied");
  // The browser window takes the left edge and width of the control window, starts at 50 + 180 =
  // 230 and has the height of 700 given to the engine.
  EXPECT_EQ(params["Browser.setWindowBounds"], Json::parse(R"({"windowId":3,"bounds":{"left":100,"top":230,
              "width":1000,"height":700,"windowState":"normal"}})"));
  // La página se configura en su sesión y se suelta al final.
  const std::vector<std::string> pagina(m.begin() + enganche + 1,
                                        m.begin() + pos("Browser.getWindowForTarget"));
  // Equality over the whole stretch between the attachment and the window query: both scripts must
  // be registered before the page is released, or its first document could run without them.
  EXPECT_EQ(pagina, (std::vector<std::string>{
                        "Page.enable@S1", "Page.setLifecycleEventsEnabled@S1", "Network.enable@S1",
                        "Inspector.enable@S1", "Page.addScriptToEvaluateOnNewDocument@S1",
                        "Page.addScriptToEvaluateOnNewDocument@S1", "Runtime.runIfWaitingForDebugger@S1"}));
  // The page counts as present once its attachment event has been handled.
  EXPECT_TRUE(motor_.conPagina());
}

TEST_F(MotorCDP, PrepararFallaSinGuardaOSinPagina) {
  struct Caso {
    const char* nombre;
    std::function<std::vector<Json>(const Json&)> responder;
  };
  // Three ways of not being ready: a guard is refused, everything is accepted but no attachment
  // event arrives, or there is no reply at all.
  const Caso casos[] = {
      {"Fetch rechazado",
       [](const Json& o) {
         if (o["method"] == "Fetch.enable")
           return std::vector<Json>{{{"id", o["id"]}, {"error", {{"message", "no"}}}}};
         return NavegadorFalso::respuestaComun(o);
       }},
      {"ninguna página se engancha",
       [](const Json& o) {
         // This also answers Target.setAutoAttach with an empty result and no event, so the engine
         // never learns of a page.
         return std::vector<Json>{{{"id", o["id"]}, {"result", Json::object()}}};
       }},
      {"el navegador no contesta", [](const Json&) { return std::vector<Json>{}; }},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    // Own objects for each case, because the responder must be in place before preparar and one
    // failed attempt must not influence the next.
    NavegadorFalso n;
    n.responder = c.responder;
    Sesion s(n);
    OyenteFalso o;
    Motor m(s, o, {kERP, "", "", 700});
    // The limit bounds the cases in which the awaited message never comes.
    EXPECT_FALSE(m.preparar(300ms));
  }
}

TEST_F(MotorCDP, TraduceNavegacionesRedireccionesPeticionesYCargas) {
  preparado();
  const std::string v4 = kERP + "/v4", login = kERP + "/v4/web/login.php",
                    ajax = kERP + "/v4/web/ajax.php?x=1";
  // Announces "nav 1" with the first address. The request that follows has the same loader, so it
  // must not open a second navigation.
  deLaPagina(
      "Page.frameStartedNavigating",
      {{"frameId", kPagina}, {"url", v4}, {"loaderId", "L1"}, {"navigationType", "differentDocument"}});
  deLaPagina("Network.requestWillBeSent", {{"requestId", "L1"},
                                           {"loaderId", "L1"},
                                           {"frameId", kPagina},
                                           {"type", "Document"},
                                           {"request", {{"url", v4}, {"method", "GET"}}}});
  // A redirect reuses the requestId and brings the previous answer inside it. One event therefore
  // gives three notices: the 302 for /v4, "nav 1" again with the login address, and the new
  // request.
  deLaPagina("Network.requestWillBeSent", {{"requestId", "L1"},
                                           {"loaderId", "L1"},
                                           {"frameId", kPagina},
                                           {"type", "Document"},
                                           {"request", {{"url", login}, {"method", "GET"}}},
                                           {"redirectResponse", {{"status", 302}}}});
  // Closes the login request with 200, the status that the end of the navigation will report.
  deLaPagina("Network.responseReceived", {{"requestId", "L1"}, {"response", {{"status", 200}}}});
  deLaPagina("Network.responseReceived", {{"requestId", "L1"}, {"response", {{"status", 200}}}});  // repetida
  // An XHR is reported as "script", while the style sheet below falls under "otro".
  deLaPagina("Network.requestWillBeSent", {{"requestId", "R2"},
                                           {"loaderId", "L1"},
                                           {"frameId", kPagina},
                                           {"type", "XHR"},
                                           {"request", {{"url", ajax}, {"method", "POST"}}}});
  deLaPagina("Network.requestWillBeSent", {{"requestId", "R3"},
                                           {"loaderId", "L1"},
                                           {"frameId", kPagina},
                                           {"type", "Stylesheet"},
                                           {"request", {{"url", kERP + "/v4/e.css"}, {"method", "GET"}}}});
  // The event has only the requestId, so the method and address in "falla POST ..." have to come
  // from the request seen before.
  deLaPagina("Network.loadingFailed", {{"requestId", "R2"}, {"errorText", "net::ERR_FAILED"}});
  // A 404 is an answer and not a failure: it is reported with its status.
  deLaPagina("Network.responseReceived", {{"requestId", "R3"}, {"response", {{"status", 404}}}});
  deLaPagina("Network.loadingFailed", {{"requestId", "R3"}});  // ya respondida: sin fallo
  // Gives no notice. Only the "load" of the main frame ends the navigation.
  deLaPagina("Page.lifecycleEvent", {{"frameId", kPagina}, {"loaderId", "L1"}, {"name", "DOMContentLoaded"}});
  deLaPagina("Page.lifecycleEvent", {{"frameId", kPagina}, {"loaderId", "L1"}, {"name", "load"}});
  // Ignorados: otra sesión, un marco interior, un cambio dentro del mismo documento.
  deLaPagina("Network.requestWillBeSent", {{"requestId", "X"}, {"type", "XHR"}, {"request", {{"url", ajax}}}},
             "OTRA");
  // Same loader as the page but a different frame, so it must not produce a second "fin 1".
  deLaPagina("Page.lifecycleEvent", {{"frameId", "F2"}, {"loaderId", "L1"}, {"name", "load"}});
  deLaPagina(
      "Page.frameStartedNavigating",
      {{"frameId", kPagina}, {"url", v4 + "#a"}, {"loaderId", "L9"}, {"navigationType", "sameDocument"}});

  // Eleven notices for the whole sequence. The repeated response, the late failure of R3 and the
  // three ignored events leave no trace.
  EXPECT_EQ(oyente_.vistos, (std::vector<std::string>{
                                "nav 1 " + v4,
                                "pide GET " + v4 + " documento",
                                "resp GET " + v4 + " 302",
                                "nav 1 " + login,
                                "pide GET " + login + " documento",
                                "resp GET " + login + " 200",
                                "pide POST " + ajax + " script",
                                "pide GET " + kERP + "/v4/e.css otro",
                                "falla POST " + ajax,
                                "resp GET " + kERP + "/v4/e.css 404",
                                "fin 1 ok 200",
                            }));
}

// The failed document ends its navigation at once with status 0, since no response arrived. The
// load that follows under the same loader belongs to the error page and must not add a "fin 1 ok".
TEST_F(MotorCDP, UnDocumentoFallidoTerminaSuNavegacionSinExitoYSuPaginaDeErrorNoCuenta) {
  preparado();
  const std::string v4 = kERP + "/v4";
  // Sin frameStartedNavigating (versiones anteriores): la petición del documento la inicia.
  deLaPagina("Network.requestWillBeSent", {{"requestId", "L1"},
                                           {"loaderId", "L1"},
                                           {"frameId", kPagina},
                                           {"type", "Document"},
                                           {"request", {{"url", v4}, {"method", "GET"}}}});
  deLaPagina("Network.loadingFailed",
             {{"requestId", "L1"}, {"errorText", "net::ERR_CERT_AUTHORITY_INVALID"}});
  deLaPagina("Page.lifecycleEvent", {{"frameId", kPagina}, {"loaderId", "L1"}, {"name", "load"}});
  EXPECT_EQ(oyente_.vistos, (std::vector<std::string>{"nav 1 " + v4, "pide GET " + v4 + " documento",
                                                      "falla GET " + v4, "fin 1 mal 0"}));
}

TEST_F(MotorCDP, ElMarcoPrincipalNoSaleDelERPHaciaDireccionesSinRed) {
  preparado();
  // The blob address carries the ERP's own origin and is stopped all the same: for these the
  // scheme decides.
  for (const char* url : {"data:text/html,hola", "blob:https://erp.trovak.test/1234", "about:blank",
                          "file:///etc/passwd", "javascript:alert(1)"}) {
    SCOPED_TRACE(url);
    const std::size_t desde = navegador_.ordenes.size();
    deLaPagina(
        "Page.frameStartedNavigating",
        {{"frameId", kPagina}, {"url", url}, {"loaderId", "L"}, {"navigationType", "differentDocument"}});
    // Exactly one order, sent to the page's session.
    EXPECT_EQ(navegador_.metodos(desde), std::vector<std::string>{"Page.stopLoading@S1"});
  }
  // En un marco interior no se detiene nada (el alcance de sus peticiones lo decide la intercepción).
  const std::size_t desde = navegador_.ordenes.size();
  deLaPagina("Page.frameStartedNavigating", {{"frameId", "F2"},
                                             {"url", "data:text/html,x"},
                                             {"loaderId", "L2"},
                                             {"navigationType", "differentDocument"}});
  EXPECT_EQ(navegador_.ordenes.size(), desde);
  // Covers the five addresses above as well: a navigation that is stopped is not announced to the
  // listener.
  EXPECT_TRUE(oyente_.vistos.empty());
}

TEST(MarcoNavegador, DebajoDelControlYDentroDeLaPantalla) {
  const Marco control{100, 50, 1000, 180};
  struct Caso {
    const char* nombre;
    std::optional<Marco> area;
    Marco esperado;
  };
  // The top is 50 + 180 = 230. On a screen 768 high, 768 - 230 = 538 remain, less than the 700
  // wanted. On one 400 high only 170 would remain, so the minimum of 300 wins even though the
  // window then goes past the edge.
  const Caso casos[] = {
      {"pantalla desconocida", std::nullopt, {100, 230, 1000, 700}},
      {"cabe entera", Marco{0, 0, 1920, 1080}, {100, 230, 1000, 700}},
      {"se recorta a la pantalla", Marco{0, 0, 1366, 768}, {100, 230, 1000, 538}},
      {"nunca menos de 300", Marco{0, 0, 1024, 400}, {100, 230, 1000, 300}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    EXPECT_EQ(marcoNavegador(control, c.area, 700), c.esperado);
  }
}

// Documents are judged by origin and path, other resources by origin. Outside the scope, a
// document of the main frame gets an empty 204, which leaves the current page in place, while an
// inner frame or a resource is blocked.
TEST(DecidirPeticion, SoloElOrigenDelERPYNavegacionesDentroDelAlcance) {
  struct Caso {
    const char* url;
    const char* tipo;
    bool principal;
    Decision esperada;
  };
  // The less obvious rows: "/otra" has the right origin but lies outside /v4;
  // "erp.trovak.test.otro.test" only begins like the host; in "erp.trovak.test@..." the real host
  // comes after the @; and another port or scheme is another origin.
  const Caso casos[] = {
      {"https://erp.trovak.test/v4/web/index.php", "Document", true, Decision::continuar},
      {"https://erp.trovak.test/v4/web/marco.php", "Document", false, Decision::continuar},
      {"https://google.trovak.test/v4/web/index.php", "Document", true, Decision::vacia204},
      {"https://erp.trovak.test/otra", "Document", true, Decision::vacia204},
      {"http://erp.trovak.test/v4", "Document", true, Decision::vacia204},
      {"https://google.trovak.test/", "Document", false, Decision::bloquear},
      {"https://erp.trovak.test/v4/web/ajax.php", "XHR", false, Decision::continuar},
      {"https://erp.trovak.test/v4/web/img/logo.gif", "Image", true, Decision::continuar},
      {"https://erp.trovak.test", "Other", true, Decision::continuar},
      {"https://google.trovak.test/pixel.gif", "Image", true, Decision::bloquear},
      {"https://erp.trovak.test.otro.test/v4", "Script", true, Decision::bloquear},
      {"https://erp.trovak.test:8443/v4", "XHR", true, Decision::bloquear},
      {"https://erp.trovak.test@google.trovak.test/v4", "XHR", true, Decision::bloquear},
      {"wss://erp.trovak.test/v4", "WebSocket", true, Decision::bloquear},
  };
  for (const auto& c : casos) {
    // Address and type together, because the same kind of address appears with different types and
    // results.
    SCOPED_TRACE(std::string(c.url) + " " + c.tipo);
    EXPECT_EQ(decidirPeticion(c.url, c.tipo, c.principal), c.esperada);
  }
}

TEST_F(MotorCDP, GuardasContestanPeticionesDestinosDialogosYAutenticacion) {
  preparado();
  // Returns a copy of the last order, so it must be called again after each event.
  auto ultima = [&] { return navegador_.ordenes.back(); };
  // A main frame document on another host: the 204 decided by decidirPeticion becomes a fulfilled
  // request with that code.
  delNavegador("Fetch.requestPaused", {{"requestId", "i1"},
                                       {"frameId", kPagina},
                                       {"resourceType", "Document"},
                                       {"request", {{"url", "https://google.trovak.test/"}}}});
  EXPECT_EQ(ultima()["method"], "Fetch.fulfillRequest");
  EXPECT_EQ(ultima()["params"]["responseCode"], 204);
  delNavegador("Fetch.requestPaused", {{"requestId", "i2"},
                                       {"frameId", kPagina},
                                       {"resourceType", "XHR"},
                                       {"request", {{"url", kERP + "/v4/a"}}}});
  // Compares the whole order, so an extra parameter or a sessionId would fail. The id is taken
  // from the order itself because its value does not matter.
  EXPECT_EQ(
      ultima(),
      (Json{{"id", ultima()["id"]}, {"method", "Fetch.continueRequest"}, {"params", {{"requestId", "i2"}}}}));

  // Una ventana emergente: se suelta en su sesión y luego se cierra; lo que pida, bloqueado.
  std::size_t desde = navegador_.ordenes.size();
  delNavegador("Target.attachedToTarget", {{"sessionId", "S2"},
                                           {"targetInfo", {{"targetId", "P2"}, {"type", "page"}}},
                                           {"waitingForDebugger", true}});
  // The release goes to the popup's session, and the close goes to the browser with the targetId.
  EXPECT_EQ(navegador_.metodos(desde),
            (std::vector<std::string>{"Runtime.runIfWaitingForDebugger@S2", "Target.closeTarget"}));
  EXPECT_EQ(ultima()["params"]["targetId"], "P2");
  // The address is inside the scope and would be allowed in the engine's own page. It is refused
  // because the frame is the popup's.
  delNavegador("Fetch.requestPaused", {{"requestId", "i3"},
                                       {"frameId", "P2"},
                                       {"resourceType", "Document"},
                                       {"request", {{"url", kERP + "/v4/web/emergente.php"}}}});
  EXPECT_EQ(ultima()["method"], "Fetch.failRequest");
  EXPECT_EQ(ultima()["params"]["errorReason"], "BlockedByClient");

  // Un trabajador solo se suelta; un diálogo de la página que se cierra se rechaza; una
  // autenticación se cancela.
  desde = navegador_.ordenes.size();
  // A worker is released without being closed: it belongs to a page that goes on, and left waiting
  // it would not run.
  delNavegador("Target.attachedToTarget",
               {{"sessionId", "S3"}, {"targetInfo", {{"targetId", "W"}, {"type", "worker"}}}});
  deLaPagina("Page.javascriptDialogOpening", {{"type", "confirm"}}, "S2");
  delNavegador("Fetch.authRequired", {{"requestId", "i4"}});
  // One order per event, in the order the events arrived, each to its own destination.
  EXPECT_EQ(navegador_.metodos(desde),
            (std::vector<std::string>{"Runtime.runIfWaitingForDebugger@S3", "Page.handleJavaScriptDialog@S2",
                                      "Fetch.continueWithAuth"}));
  // The second order since the mark, the one that answers the dialog in S2.
  EXPECT_EQ(navegador_.ordenes[desde + 1]["params"]["accept"], false);
  EXPECT_EQ(ultima()["params"]["authChallengeResponse"]["response"], "CancelAuth");
  // All of this is settled inside the engine: the listener gets no notice and the person is shown
  // no dialog.
  EXPECT_TRUE(oyente_.vistos.empty());
  EXPECT_TRUE(dialogos_.empty());
}

TEST_F(MotorCDP, LosDialogosDeLaPaginaLosVeYContestaLaPersona) {
  preparado();
  struct Caso {
    const char* tipo;
    TipoDialogo esperado;
    bool acepta;
    Json respuesta;  // lo que recibe el navegador
  };
  // Each case is answered with the text "Eva", but only "prompt" passes it on as promptText. The
  // others send just the accept value.
  const Caso casos[] = {
      {"alert", TipoDialogo::aviso, true, {{"accept", true}}},
      {"confirm", TipoDialogo::confirmacion, false, {{"accept", false}}},
      {"beforeunload", TipoDialogo::salida, true, {{"accept", true}}},
      {"prompt", TipoDialogo::pregunta, true, {{"accept", true}, {"promptText", "Eva"}}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.tipo);
    // Emptied on each round so that index 0 is the dialog of this case.
    dialogos_.clear();
    const std::size_t desde = navegador_.ordenes.size();
    deLaPagina("Page.javascriptDialogOpening",
               {{"type", c.tipo}, {"message", "¿Seguir?"}, {"defaultPrompt", "Ana"}});
    ASSERT_EQ(dialogos_.size(), 1u);
    EXPECT_EQ(dialogos_[0].tipo, c.esperado);
    EXPECT_EQ(dialogos_[0].mensaje, "¿Seguir?");
    EXPECT_EQ(dialogos_[0].textoInicial, "Ana");
    EXPECT_EQ(navegador_.ordenes.size(), desde) << "se contestó antes que la persona";
    // The person's answer. Only now may the order to the browser go out.
    responder_(c.acepta, "Eva");
    EXPECT_EQ(navegador_.metodos(desde), std::vector<std::string>{"Page.handleJavaScriptDialog@S1"});
    EXPECT_EQ(navegador_.ordenes.back()["params"], c.respuesta);
  }
  // La página cierra su diálogo (o la persona contesta el del navegador): el propio se quita.
  const int antes = quitados_;
  // The last dialog of the loop was answered but its closing had not been reported. This event
  // calls its removal function once.
  deLaPagina("Page.javascriptDialogClosed", {{"result", true}});
  EXPECT_EQ(quitados_, antes + 1);
  // Con el navegador perdido, el diálogo abierto se quita y su respuesta no va a ninguna parte.
  deLaPagina("Page.javascriptDialogOpening", {{"type", "confirm"}, {"message", "x"}});
  // The loss of the browser removes the dialog that was just opened, hence the second count over
  // the starting value.
  motor_.finTransporte();
  EXPECT_EQ(quitados_, antes + 2);
  const std::size_t desde = navegador_.ordenes.size();
  // The window may still hold the answer function after the loss, so calling it late must have no
  // effect.
  responder_(true, "");
  EXPECT_EQ(navegador_.ordenes.size(), desde);
}

// Notices never overlap here: if a page is still loading when the next one starts, the next is
// held back until the first loads or the new document is confirmed, and only then are the end of
// one and the start of the other announced.
TEST_F(MotorCDP, UnaPaginaQueSeVaPorGuionTerminaAntesDeQueEmpieceLaSiguiente) {
  preparado();
  // The browser announces that a navigation starts, with its loader. The three helpers are the
  // steps a document goes through: start, confirmation and load.
  auto empieza = [&](const char* loader, const std::string& url) {
    deLaPagina(
        "Page.frameStartedNavigating",
        {{"frameId", kPagina}, {"url", url}, {"loaderId", loader}, {"navigationType", "differentDocument"}});
  };
  // With an unreachable address, the confirmed document is the browser's error page and not the
  // one that was asked for.
  auto confirma = [&](const char* loader, const std::string& url, const std::string& inalcanzable = "") {
    Json marco = {{"id", kPagina}, {"loaderId", loader}, {"url", url}};
    if (!inalcanzable.empty()) marco["unreachableUrl"] = inalcanzable;
    deLaPagina("Page.frameNavigated", {{"frame", marco}, {"type", "Navigation"}});
  };
  auto carga = [&](const char* loader) {
    deLaPagina("Page.lifecycleEvent", {{"frameId", kPagina}, {"loaderId", loader}, {"name", "load"}});
  };
  const std::string v4 = kERP + "/v4", login = kERP + "/v4/web/login.php",
                    post = kERP + "/v4/web/indexLogin.php?a=1", index = kERP + "/v4/web/index.php",
                    error = "chrome-error://chromewebdata/";

  // /v4 se va desde su propio load: la de login empieza al terminar la de /v4.
  empieza("L1", v4);
  confirma("L1", v4);
  // Navigation 1 has not loaded yet, so this one waits and adds no notice.
  empieza("L2", login);
  // Al confirmarse, cada documento vuelve a dar su dirección con el mismo número.
  EXPECT_EQ(oyente_.vistos, (std::vector<std::string>{"nav 1 " + v4, "nav 1 " + v4}));
  // Ends navigation 1 and releases the one that was waiting: "fin 1 ok 0" and then "nav 2" with
  // the login address. The status is 0 because this test sends no network response.
  carga("L1");
  // Login cargó: el POST empieza enseguida.
  confirma("L2", login);
  carga("L2");
  // Navigation 2 has already ended, so "nav 3" goes out immediately.
  empieza("L3", post);
  // La respuesta del POST se va mientras se lee, sin llegar a su load: termina sin éxito cuando
  // se confirma el documento siguiente, que toma la dirección que de verdad cargó.
  confirma("L3", post);
  // The third is still unfinished, so this one waits under its provisional address.
  empieza("L4", index);
  confirma("L4", index + "?tras=1");
  // Navigation 4 appears once and with "?tras=1": it was never announced with the provisional
  // address, so its first notice already carries the confirmed one.
  EXPECT_EQ(oyente_.vistos,
            (std::vector<std::string>{"nav 1 " + v4, "nav 1 " + v4, "fin 1 ok 0", "nav 2 " + login,
                                      "nav 2 " + login, "fin 2 ok 0", "nav 3 " + post, "nav 3 " + post,
                                      "fin 3 mal 0", "nav 4 " + index + "?tras=1"}));

  // Una que esperaba y falla: empieza y termina sin éxito solo al mostrarse su página de
  // error, cuyo load no cuenta.
  oyente_.vistos.clear();
  // Navigation 4 has no load yet, so this one is held back as well.
  empieza("L5", index);
  deLaPagina("Network.requestWillBeSent", {{"requestId", "L5"},
                                           {"loaderId", "L5"},
                                           {"frameId", kPagina},
                                           {"type", "Document"},
                                           {"request", {{"url", index}, {"method", "GET"}}}});
  deLaPagina("Network.loadingFailed", {{"requestId", "L5"}, {"errorText", "net::ERR_EMPTY_RESPONSE"}});
  // The request and its failure are reported when they happen, while the navigation itself is
  // still waiting: no "nav 5" and no "fin" yet.
  EXPECT_EQ(oyente_.vistos,
            (std::vector<std::string>{"pide GET " + index + " documento", "falla GET " + index}));
  // The error page replaces document 4. That gives three notices in a row: "fin 4 mal", "nav 5"
  // with the address that could not be reached (not the chrome-error one), and "fin 5 mal".
  confirma("L5", error, index);
  carga("L5");
  EXPECT_EQ(oyente_.vistos,
            (std::vector<std::string>{"pide GET " + index + " documento", "falla GET " + index, "fin 4 mal 0",
                                      "nav 5 " + index, "fin 5 mal 0"}));

  // Desde la página de error (ya terminada), la siguiente empieza enseguida; un marco interior
  // que confirma su documento no cambia nada.
  oyente_.vistos.clear();
  // Number 5 is already closed, so there is nothing to wait for.
  empieza("L6", v4);
  deLaPagina("Page.frameNavigated", {{"frame", {{"id", "F2"}, {"parentId", kPagina}, {"loaderId", "L9"}}}});
  EXPECT_EQ(oyente_.vistos, std::vector<std::string>{"nav 6 " + v4});
}

TEST_F(MotorCDP, ElGuionDeRendimientoCorreEnUnMundoAisladoYDaElTextoJSON) {
  preparado();
  std::vector<std::optional<std::string>> resultados;
  // Collects a result from each of the four evaluations, so the final comparison also shows that
  // the callback runs exactly once per call, whether it succeeds or fails.
  auto guardar = [&](std::optional<std::string> r) { resultados.push_back(std::move(r)); };
  const std::size_t desde = navegador_.ordenes.size();
  motor_.evaluarRendimiento(guardar);
  navegador_.entregar(sesion_);
  // The evaluation needs the context number from the first reply, so it can only be sent after the
  // isolated world exists.
  EXPECT_EQ(navegador_.metodos(desde),
            (std::vector<std::string>{"Page.createIsolatedWorld@S1", "Runtime.evaluate@S1"}));
  EXPECT_EQ(navegador_.ordenes[desde]["params"], (Json{{"frameId", kPagina}, {"worldName", Motor::kMundo}}));
  // Context 9 is the one the fake gave for the new world. The value is asked for by copy and after
  // any promise has been resolved.
  const Json& evaluar = navegador_.ordenes[desde + 1]["params"];
  EXPECT_EQ(evaluar["contextId"], 9);
  EXPECT_EQ(evaluar["returnByValue"], true);
  EXPECT_EQ(evaluar["awaitPromise"], true);
  // The script becomes the body of a function called with the ERP origin as a quoted string. The
  // line break before the closing brace keeps a final "//" comment in the script from swallowing
  // it.
  EXPECT_NE(evaluar["expression"].get<std::string>().find("return 'x';\n})(\"https://erp.trovak.test\")"),
            std::string::npos);

  // Una excepción del guion, un valor que no es texto o un mundo que no se creó: sin muestra.
  const std::vector<std::vector<Json>> fallos = {
      {{{"result", {{"result", {{"type", "object"}}}, {"exceptionDetails", {{"text", "x"}}}}}}},
      {{{"result", {{"result", {{"type", "number"}, {"value", 3}}}}}}},
  };
  // Each prepared reply gets the id and session of the real order, as otherwise it could not be
  // matched to it. Orders other than the evaluation are answered as usual.
  for (const auto& f : fallos) {
    navegador_.responder = [f](const Json& o) {
      if (o["method"] != "Runtime.evaluate") return NavegadorFalso::respuestaComun(o);
      Json r = f[0];
      r["id"] = o["id"];
      r["sessionId"] = kSesion;
      return std::vector<Json>{r};
    };
    motor_.evaluarRendimiento(guardar);
    navegador_.entregar(sesion_);
  }
  // From here on every order in the page's session is refused, so the evaluation cannot finish
  // whichever step it reaches.
  navegador_.responder = [](const Json& o) {
    return std::vector<Json>{
        {{"id", o["id"]}, {"sessionId", kSesion}, {"error", {{"message", "sin marco"}}}}};
  };
  motor_.evaluarRendimiento(guardar);
  navegador_.entregar(sesion_);
  // The good value keeps its quotes: the text 1|2 is delivered as a JSON string. The three
  // failures give nullopt.
  EXPECT_EQ(resultados,
            (std::vector<std::optional<std::string>>{"\"1|2\"", std::nullopt, std::nullopt, std::nullopt}));
}

TEST_F(MotorCDP, LaVentanaDeControlSigueALaDelNavegadorCuandoLaPersonaLaMueve) {
  preparado();
  // Where the browser says its window is. The responder captures it by reference, so changing it
  // below is the same as the person dragging the window.
  Json donde = {{"left", 100}, {"top", 230}, {"width", 1000}, {"height", 700}};
  navegador_.responder = [&donde](const Json& o) {
    if (o["method"] != "Browser.getWindowBounds") return NavegadorFalso::respuestaComun(o);
    // The window number obtained during the preparation must be the one used in each query.
    EXPECT_EQ(o["params"]["windowId"], 3);
    return std::vector<Json>{{{"id", o["id"]}, {"result", {{"bounds", donde}}}}};
  };
  // One call is one tick: it asks for the bounds, and the work is done when the reply is
  // delivered, which is why each call is followed by entregar.
  motor_.seguirVentana();
  navegador_.entregar(sesion_);
  EXPECT_TRUE(movida_.empty());  // sigue donde se colocó
  donde["left"] = 300;
  donde["top"] = 400;
  // The first tick after the change moves the control window; the next finds the same position and
  // must not move it again.
  motor_.seguirVentana();
  navegador_.entregar(sesion_);
  motor_.seguirVentana();
  navegador_.entregar(sesion_);
  EXPECT_EQ(movida_, (std::vector<std::pair<int, int>>{{300, 220}}));  // justo encima: 400 − 180
  // La de control se pone encima al colocar la del navegador y en cada tic; solo se vuelve a
  // poner sobre ella cuando la persona la movió.
  const Marco colocada{100, 230, 1000, 700}, movida{300, 400, 1000, 700};
  // Four entries: one from the placement during the preparation and one for each of the three
  // ticks. The flag is true only in the tick that discovers the new position.
  EXPECT_EQ(encima_, (std::vector<std::pair<Marco, bool>>{
                         {colocada, false}, {colocada, false}, {movida, true}, {movida, false}}));
}

TEST(PosicionControl, EncimaDelNavegadorSinSalirPorArribaDeLaPantalla) {
  struct Caso {
    const char* nombre;
    Marco navegador;
    std::optional<Marco> area;
    std::pair<int, int> esperada;
  };
  // The control window is 180 high: 400 - 180 = 220. With the browser at 100 the result is -80,
  // which stands if the screen is unknown. If the usable area starts at 30 it is raised to 30 and
  // covers the browser from 100 to 210.
  const Caso casos[] = {
      {"justo encima", {300, 400, 1000, 700}, Marco{0, 0, 1920, 1080}, {300, 220}},
      {"pantalla desconocida", {300, 100, 1000, 700}, std::nullopt, {300, -80}},
      {"arriba del todo: tapa el borde del navegador",
       {300, 100, 1000, 700},
       Marco{0, 30, 1920, 1050},
       {300, 30}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    EXPECT_EQ(posicionControl(c.navegador, 180, c.area), c.esperada);
  }
}

// The windows of process 42 are sought and hidden ones are discarded. Among the rest, the one with
// the expected frame wins, and size matters only if none has it.
TEST(VentanaDelNavegador, LaVisibleDelProcesoYMejorLaQueEstaDondeSeColoco) {
  const Marco donde{100, 230, 1000, 700};
  struct Caso {
    const char* nombre;
    std::vector<VentanaVista> ventanas;
    std::optional<unsigned long> esperada;
  };
  // In the fourth case window 4 is larger than window 5, yet 5 is chosen for its position, and 6
  // has that position but is hidden. In the last case 900 x 600 beats 10 x 10.
  const Caso casos[] = {
      {"ninguna", {}, std::nullopt},
      {"de otro proceso o sin proceso", {{1, 77, true, donde}, {2, 0, true, donde}}, std::nullopt},
      {"oculta", {{3, 42, false, donde}}, std::nullopt},
      {"la que está donde se colocó",
       {{4, 42, true, {0, 0, 1200, 900}}, {5, 42, true, donde}, {6, 42, false, donde}},
       5ul},
      {"si no, la más grande", {{7, 42, true, {0, 0, 10, 10}}, {8, 42, true, {5, 5, 900, 600}}}, 8ul},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    EXPECT_EQ(ventanaDelNavegador(c.ventanas, 42, donde), c.esperada);
  }
}

TEST_F(MotorCDP, PerderElNavegadorSeAvisaUnaVezYNoAlCerrarlo) {
  // The event receives the set-up as a parameter, because each case runs on a new one and not on
  // the fixture's.
  struct Caso {
    const char* nombre;
    std::function<void(Prueba&)> suceso;
  };
  const Caso casos[] = {
      {"la persona cierra la ventana",
       [](Prueba& t) {
         t.delNavegador("Target.detachedFromTarget", {{"sessionId", kSesion}, {"targetId", kPagina}});
       }},
      {"la página se cae", [](Prueba& t) { t.deLaPagina("Inspector.targetCrashed", Json::object()); }},
      {"el proceso se cae",
       [](Prueba& t) {
         t.delNavegador("Target.targetCrashed", {{"targetId", kPagina}});
       }},
      {"el tubo se cierra", [](Prueba& t) { t.motor_.finTransporte(); }},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    // A lost browser does not come back, so every case needs its own engine.
    Prueba t;
    t.preparado();
    // A detachment from a session other than the page's must not count as a loss.
    t.delNavegador("Target.detachedFromTarget", {{"sessionId", "S2"}});  // de otra página: nada
    // The same loss arrives twice and then the pipe closes too, as can happen when a process dies.
    // Together they must give a single "caido".
    c.suceso(t);
    c.suceso(t);
    t.motor_.finTransporte();
    EXPECT_EQ(t.oyente_.vistos, std::vector<std::string>{"caido"});
    // Starts with a text so that a callback that is not called shows up: r would keep it. The
    // value is checked right after the call, so the answer must be immediate.
    std::optional<std::string> r = "sin llamar";
    t.motor_.evaluarRendimiento([&](std::optional<std::string> v) { r = v; });
    EXPECT_EQ(r, std::nullopt);
    // Navigating has no callback through which to report the loss, so it throws.
    EXPECT_THROW(t.motor_.navegar(kERP + "/v4"), std::runtime_error);
  }
  Prueba t;
  t.preparado();
  // After a requested close, the detachment and the end of the pipe are the expected consequence,
  // and the listener must hear nothing.
  t.motor_.cerrar();
  EXPECT_EQ(t.navegador_.ordenes.back()["method"], "Browser.close");
  t.delNavegador("Target.detachedFromTarget", {{"sessionId", kSesion}});
  t.motor_.finTransporte();
  EXPECT_TRUE(t.oyente_.vistos.empty());
}

}  // namespace
}  // namespace trovak::browser22::cdp
