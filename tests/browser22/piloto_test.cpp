/*
 * Runs PilotForm through complete login measurements with no real window, browser or clock: three
 * fakes stand in for its collaborators and the tests play the part of the browser. Navigation,
 * request and response events go in through the form's own methods, and time moves when a test
 * changes the fake clock. Tick then lets the form notice quiet periods and the time limit, and a
 * sample starts when it calls the fake browser, which holds the callback until the test answers.
 * Results are read from the fake screen, the recorder counters and the exported JSON, which is
 * parsed and validated again.
 */
#include "piloto.h"

#include <gtest/gtest.h>

#include <map>

#include "ingreso/lector_json.h"
#include "ingreso/reporte_vistas.h"
#include "ingreso/validacion_vistas.h"
#include "textos.h"
#include "trovak/configuracion.h"

namespace trovak::browser22 {
namespace {

const std::string kOrigen = "https://" + std::string(config::hostERP);
// The escaped quotes belong to the value: the reply is passed on as a JSON string literal, not as
// bare text.
const std::string kMuestra = "\"1|1.5|2|3|50|80|90|2100|5|1563|63|0|0|0|5|402|3|402|1|42.25\"";

// Keeps the last value of each display call, while pregunta and cerrada stay true once set.
// Reading botones with [] inserts false for a button that was not touched, so a disabled button
// and an unmentioned one look the same.
struct PantallaFalsa : Pantalla {
  std::string paso, contador;
  std::map<Boton, bool> botones;
  bool temporizador = false, pregunta = false, cerrada = false;
  void mostrarPaso(std::string_view t) override { paso = t; }
  void mostrarContador(std::string_view t) override { contador = t; }
  void habilitar(Boton b, bool h) override { botones[b] = h; }
  void iniciarTemporizador() override { temporizador = true; }
  void pararTemporizador() override { temporizador = false; }
  void preguntarGuardar() override { pregunta = true; }
  void cerrarVentana() override { cerrada = true; }
};

// Leaves the script evaluation open until contestar is called, so a test can put traffic or
// elapsed time between the request for a sample and its result.
struct NavegadorFalso : Navegador {
  bool abre = true;
  std::vector<std::string> visitas;
  std::function<void(std::optional<std::string>)> enCurso;  // evaluación sin contestar
  int evaluaciones = 0;
  std::optional<std::string> motivo;  // el texto de error propio del navegador, si tiene
  bool abrir() override { return abre; }
  std::string textoError() const override { return motivo ? *motivo : Navegador::textoError(); }
  void navegar(const std::string& d) override { visitas.push_back(d); }
  void evaluarRendimiento(std::function<void(std::optional<std::string>)> f) override {
    ++evaluaciones;
    enCurso = std::move(f);
  }
  // Needs a pending evaluation, because calling an empty std::function throws. The callback is
  // moved out and the slot cleared before the call, so an evaluation started from inside the
  // callback would be stored and not wiped afterwards.
  void contestar(std::optional<std::string> r) {
    auto f = std::move(enCurso);
    enCurso = nullptr;
    f(std::move(r));
  }
};

// Only ms() moves, when a test changes ahora; utc() gives the same instant on each call, so a
// difference between two UTC times in a report cannot come from reading it twice.
struct RelojFalso : Reloj {
  std::int64_t ahora = 1'000'000;
  std::int64_t ms() override { return ahora; }
  Tiempo utc() override { return *leerRFC3339("2025-03-04T10:00:00Z"); }
};

// SetUp leaves the form already measuring, so each TEST_F starts after the first visit has been
// requested. Cases that need a browser that will not open build their own form.
class PilotoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    piloto.Preparar();
    piloto.InitializeAndStart();
  }
  // Avanza el reloj con los tics de 350 ms de la ventana.
  void avanzar(std::int64_t ms) {
    // Rounds up to whole ticks: 2100 ms gives 6 ticks and exactly 2100 ms, but 5000 ms gives 15
    // ticks and 5250 ms. The clock moves before Tick so that the form sees the new time.
    for (std::int64_t hecho = 0; hecho < ms; hecho += PilotForm::kPeriodoMs) {
      reloj.ahora += PilotForm::kPeriodoMs;
      piloto.Tick();
    }
  }
  void pedir(const std::string& ruta, const char* metodo, ClaseRecurso c) {
    piloto.peticion(kOrigen + ruta, metodo, c);
  }
  void responder(const std::string& ruta, const char* metodo, int estado) {
    piloto.respuesta(kOrigen + ruta, metodo, estado);
  }
  // Entrada, formulario y envío del ingreso hasta la pantalla de inicio cargada.
  void ingresar() {
    // Both redirects keep the id of their navigation: 1 goes from the entry to the form, 2 from
    // the POST to the home page. Each request is answered, so nothing is left pending at the end.
    piloto.navegacionIniciada(1, kOrigen + "/v4");
    pedir("/v4", "GET", ClaseRecurso::documento);
    responder("/v4", "GET", 302);
    piloto.navegacionIniciada(1, kOrigen + "/v4/web/login.php");
    pedir("/v4/web/login.php", "GET", ClaseRecurso::documento);
    responder("/v4/web/login.php", "GET", 200);
    piloto.navegacionCompletada(1, true, 200);
    // The form page is left after 300 ms, well short of the 2 s of quiet a sample needs, so
    // navigation 1 counts as omitted in the reports.
    reloj.ahora += 300;
    piloto.navegacionIniciada(2, kOrigen + kLogin);
    pedir(kLogin, "POST", ClaseRecurso::documento);
    responder(kLogin, "POST", 303);
    piloto.navegacionIniciada(2, kOrigen + "/v4/web/index.php");
    pedir("/v4/web/index.php", "GET", ClaseRecurso::documento);
    responder("/v4/web/index.php", "GET", 200);
    piloto.navegacionCompletada(2, true, 200);
  }
  // Works only once the measurement has ended, since before that the form does not ask. It plays
  // the operator's "yes" and returns the report as read back from the JSON, so the callers check
  // what is really exported.
  ReporteVistasV21 guardar() {
    piloto.AuthorizeAndClose();
    EXPECT_TRUE(pantalla.pregunta);
    piloto.respuestaGuardar(true);
    EXPECT_TRUE(pantalla.cerrada);
    ReporteVistasV21 r;
    EXPECT_TRUE(piloto.AuthorizedJson());
    // value_or turns a missing report into an empty text that fails to parse, so the test reports
    // a failure without dereferencing an empty optional.
    EXPECT_TRUE(leerDocumentoJSONEstricto(piloto.AuthorizedJson().value_or(""), r).ok());
    EXPECT_TRUE(validarVistasV21(r).ok());
    return r;
  }

  const std::string kLogin = "/v4/web/indexLogin.php?module=Login&controller=Login&function=login";
  PantallaFalsa pantalla;
  NavegadorFalso navegador;
  RelojFalso reloj;
  // Declared after the three fakes because members are built in declaration order and the form
  // receives them in its constructor; it is also destroyed before them.
  PilotForm piloto{Recorder("0123456789abcdef01234567", "89abcdef0123456789abcdef", "cable"), pantalla,
                   navegador, reloj};
};

// Builds the full closing text around a reason, so comparing it with the screen checks which cause
// ended the measurement.
std::string finCon(std::string_view motivo) {
  return std::string(textos::kPasoFinal) + std::string(motivo) + std::string(textos::kPasoFinalCola);
}

// Uses TEST and not the fixture, whose SetUp would already have opened a working browser. A failed
// opening must leave result code 2, which closing the window does not turn into 0.
TEST(Piloto, VentanaRecienCreadaYFalloAlAbrir) {
  PantallaFalsa pantalla;
  NavegadorFalso navegador;
  RelojFalso reloj;
  navegador.abre = false;
  PilotForm p(Recorder("0123456789abcdef01234567", "89abcdef0123456789abcdef", "cable"), pantalla, navegador,
              reloj);
  p.Preparar();
  EXPECT_EQ(pantalla.paso, textos::kPasoInicial);
  EXPECT_EQ(pantalla.contador, textos::kContadorInicial);
  EXPECT_TRUE(pantalla.botones[Boton::start] && pantalla.botones[Boton::close]);
  EXPECT_FALSE(pantalla.botones[Boton::stop] || pantalla.botones[Boton::exportar]);
  p.InitializeAndStart();
  EXPECT_EQ(p.estado(), PilotForm::Estado::fallido);
  EXPECT_EQ(p.ResultCode(), 2);
  EXPECT_EQ(pantalla.paso, textos::kErrVista);
  EXPECT_FALSE(pantalla.botones[Boton::start] || pantalla.botones[Boton::stop] ||
               pantalla.botones[Boton::exportar]);
  EXPECT_TRUE(navegador.visitas.empty());
  p.Close();
  EXPECT_TRUE(pantalla.cerrada);
  EXPECT_EQ(p.ResultCode(), 2);
  EXPECT_FALSE(p.AuthorizedJson());

  // Un navegador que sabe por qué no abre (Edge ausente o prohibido por una política) da su
  // propio texto en lugar del genérico.
  PantallaFalsa otra;
  navegador.motivo = "La política de su organización no permite…";
  PilotForm q(Recorder("0123456789abcdef01234567", "89abcdef0123456789abcdef", "cable"), otra, navegador,
              reloj);
  q.Preparar();
  q.InitializeAndStart();
  EXPECT_EQ(q.estado(), PilotForm::Estado::fallido);
  EXPECT_EQ(otra.paso, *navegador.motivo);
}

TEST_F(PilotoTest, AlEmpezarNavegaALaEntradaYCuentaSegundos) {
  EXPECT_EQ(piloto.estado(), PilotForm::Estado::midiendo);
  EXPECT_EQ(navegador.visitas, std::vector<std::string>{kOrigen + "/v4"});
  EXPECT_EQ(pantalla.paso, textos::kMidiendo);
  EXPECT_TRUE(pantalla.temporizador);
  EXPECT_TRUE(pantalla.botones[Boton::stop]);
  EXPECT_FALSE(pantalla.botones[Boton::start]);
  // Six ticks add up to 2100 ms, shown as 2 whole seconds.
  avanzar(2100);
  EXPECT_EQ(pantalla.contador, "Medición en curso · 2 segundos");
  piloto.InitializeAndStart();  // solo una vez por proceso
  EXPECT_EQ(navegador.visitas.size(), 1u);
}

TEST_F(PilotoTest, LaPausaTrasElIngresoTerminaLaMedicion) {
  ingresar();
  pedir("/v4/web/ajax.php?module=Dashboard&controller=Dashboard&function=read", "GET", ClaseRecurso::script);
  // Una petición pendiente retiene la muestra aunque pase el tiempo de quietud.
  avanzar(5000);
  EXPECT_EQ(navegador.evaluaciones, 0);
  responder("/v4/web/ajax.php?module=Dashboard&controller=Dashboard&function=read", "GET", 200);
  // Quiet is counted from the response: 4 ticks make 1400 ms, below the 2000 needed, and 2 more
  // reach 2100, which starts the sample.
  avanzar(1400);
  EXPECT_EQ(navegador.evaluaciones, 0) << "antes de 2 s de quietud";
  avanzar(700);
  ASSERT_EQ(navegador.evaluaciones, 1);
  avanzar(700);  // sin dos muestras a la vez
  EXPECT_EQ(navegador.evaluaciones, 1);
  navegador.contestar(kMuestra);
  EXPECT_EQ(piloto.estado(), PilotForm::Estado::terminado);
  EXPECT_EQ(pantalla.paso, finCon(textos::kMotivoPausa));
  EXPECT_EQ(pantalla.contador, textos::kContadorFinal);
  EXPECT_FALSE(pantalla.temporizador);
  EXPECT_TRUE(pantalla.botones[Boton::exportar]);
  EXPECT_FALSE(pantalla.botones[Boton::stop]);

  // "No" deja la ventana abierta; "Sí" imprime el informe y cierra con 0.
  piloto.AuthorizeAndClose();
  piloto.respuestaGuardar(false);
  EXPECT_FALSE(pantalla.cerrada);
  const auto r = guardar();
  EXPECT_EQ(piloto.ResultCode(), 0);
  EXPECT_EQ(r.Estado, "detenido");
  EXPECT_EQ(r.NavegacionesOmitidas, 1);  // el formulario se dejó antes de muestrearlo
  ASSERT_EQ(r.Navegaciones.size(), 1u);
  EXPECT_EQ(r.Navegaciones[0].Vista, "inicio");
  // Four requests come from ingresar and the fifth is the dashboard one, so indexes 2, 3 and 4 are
  // the POST, the home page and the dashboard.
  ASSERT_EQ(r.Peticiones.size(), 5u);
  EXPECT_EQ(r.Peticiones[2].Paso, "login_post");
  EXPECT_EQ(r.Peticiones[3].Paso, "inicio_menu");
  EXPECT_EQ(r.Peticiones[4].Paso, "dashboard");
}

TEST_F(PilotoTest, ActividadDuranteLaMuestraLaDescartaYSeReintenta) {
  ingresar();
  avanzar(2100);
  ASSERT_EQ(navegador.evaluaciones, 1);
  // This request is never answered, yet the second sample still arrives 2100 ms later: it restarts
  // the quiet period without staying pending.
  pedir("/v4/web/img/logo.gif", "GET", ClaseRecurso::otro);  // actividad sin ruta
  navegador.contestar(kMuestra);
  EXPECT_EQ(piloto.estado(), PilotForm::Estado::midiendo);
  avanzar(2100);
  ASSERT_EQ(navegador.evaluaciones, 2);
  navegador.contestar(kMuestra);
  EXPECT_EQ(piloto.estado(), PilotForm::Estado::terminado);
}

TEST_F(PilotoTest, GuionFallidoEnLaPantallaDeInicio) {
  ingresar();
  avanzar(2100);
  navegador.contestar(std::nullopt);
  EXPECT_EQ(pantalla.paso, finCon(textos::kMotivoSinGuion));
  const auto r = guardar();
  // The form left early and the home page whose script gave no result make the two omissions. A
  // failed script still ends the measurement, and the report remains valid with no navigations.
  EXPECT_EQ(r.NavegacionesOmitidas, 2);
  EXPECT_TRUE(r.Navegaciones.empty());
}

// A sample ends the measurement only after the login. Here the form page is sampled and stored,
// and the form keeps measuring.
TEST_F(PilotoTest, UnaPaginaAntesDelIngresoSeMuestreaSinTerminar) {
  piloto.navegacionIniciada(1, kOrigen + "/v4/web/login.php");
  piloto.navegacionCompletada(1, true, 200);
  avanzar(2100);
  ASSERT_EQ(navegador.evaluaciones, 1);
  navegador.contestar(std::string("\"1|-|-|-|10|20|30|2000|0|0|0|0|0|0|0|-|0|-|0|-\""));
  EXPECT_EQ(piloto.estado(), PilotForm::Estado::midiendo);
  EXPECT_EQ(piloto.recorder().Navs().size(), 1u);
  // Una navegación sin ruta de documento se omite sin correr el guion.
  piloto.navegacionIniciada(2, kOrigen + "/v4/web/otra.php");
  piloto.navegacionCompletada(2, true, 200);
  avanzar(2100);
  EXPECT_EQ(navegador.evaluaciones, 1);
  EXPECT_EQ(piloto.recorder().NavOmitted(), 1);
}

// The second login POST ends the measurement inside peticion itself, with no tick needed, and that
// request is counted as omitted.
TEST_F(PilotoTest, SegundoIngresoTerminaEnSeguida) {
  ingresar();
  pedir(kLogin, "POST", ClaseRecurso::documento);
  EXPECT_EQ(pantalla.paso, finCon(textos::kMotivoSegundoIngreso));
  EXPECT_EQ(guardar().PedidosOmitidos, 1);
}

TEST_F(PilotoTest, InicioConErrorHTTPNoEsLaPausa) {
  ingresar();
  piloto.navegacionIniciada(3, kOrigen + "/v4/web/index.php");
  piloto.navegacionCompletada(3, true, 500);
  avanzar(2100);
  // The error page is still sampled, since contestar needs a pending callback, but its 500 status
  // keeps the sample from ending the measurement.
  navegador.contestar(kMuestra);
  EXPECT_EQ(piloto.estado(), PilotForm::Estado::midiendo);
}

TEST_F(PilotoTest, LimiteDeDiezMinutosComoVencido) {
  ingresar();
  pedir("/v4/web/ajax.php?module=Dashboard&controller=Dashboard&function=read", "GET", ClaseRecurso::script);
  // With the 300 ms spent in ingresar this makes 599,300 ms, still under the limit of 600,000. The
  // unanswered dashboard request holds back the sample, so the limit is what ends the run.
  reloj.ahora += 599'000;
  piloto.Tick();
  EXPECT_EQ(piloto.estado(), PilotForm::Estado::midiendo);
  reloj.ahora += 1'000;  // Now = 600.300 ms
  piloto.Tick();
  EXPECT_EQ(pantalla.paso, finCon(textos::kMotivoLimite));
  const auto r = guardar();
  EXPECT_EQ(r.Estado, "vencido");
  EXPECT_EQ(r.PedidosIncompletos, 1);
  EXPECT_EQ(r.NavegacionesOmitidas, 2);  // formulario y pantalla de inicio sin muestra
  // The clock had reached 600,300 ms, but the report is cut to the limit exactly.
  EXPECT_EQ(diferenciaMs(r.FinUTC, r.InicioUTC), 600'000);
}

TEST_F(PilotoTest, LimiteDuranteLaMuestra) {
  ingresar();
  // A single tick at 590,300 ms finds the page quiet and starts the sample. The reply comes at
  // 610,300 ms, past the limit, so the run ends as expired with its own reason, without another
  // tick.
  reloj.ahora += 590'000;
  piloto.Tick();
  ASSERT_EQ(navegador.evaluaciones, 1);
  reloj.ahora += 20'000;
  navegador.contestar(kMuestra);
  EXPECT_EQ(pantalla.paso, finCon(textos::kMotivoLimiteMuestra));
  EXPECT_EQ(guardar().Estado, "vencido");
}

// The first reason to end wins: a browser failure after Stop does not replace the text. The second
// form shows the same failure while still measuring, where it does end the run.
TEST_F(PilotoTest, OperadorYProcesoDelNavegador) {
  piloto.Stop();
  EXPECT_EQ(pantalla.paso, finCon(textos::kMotivoOperador));
  piloto.procesoFallido();  // ya terminada: no cambia nada
  EXPECT_EQ(pantalla.paso, finCon(textos::kMotivoOperador));

  PantallaFalsa p2;
  NavegadorFalso n2;
  PilotForm otro(Recorder("0123456789abcdef01234567", "89abcdef0123456789abcdef", "cable"), p2, n2, reloj);
  otro.InitializeAndStart();
  otro.procesoFallido();
  EXPECT_EQ(p2.paso, finCon(textos::kMotivoNavegador));
}

// Closing during a measurement stops the recorder and discards the data, yet the result code is 0,
// so a caller has to look at AuthorizedJson to know whether there is a report.
TEST_F(PilotoTest, CerrarMientrasMideNoExportaNada) {
  ingresar();
  piloto.Close();
  EXPECT_TRUE(pantalla.cerrada);
  EXPECT_FALSE(piloto.AuthorizedJson());
  EXPECT_EQ(piloto.ResultCode(), 0);
  EXPECT_FALSE(piloto.recorder().Active());
  // Un resultado tardío del guion, o una respuesta a la pregunta, ya no hacen nada.
  piloto.AuthorizeAndClose();
  piloto.respuestaGuardar(true);
  EXPECT_FALSE(piloto.AuthorizedJson());
}

// While measuring, the save request does not even ask, and a stray "yes" neither closes the window
// nor produces a report.
TEST_F(PilotoTest, GuardarSoloTrasElFin) {
  piloto.AuthorizeAndClose();
  EXPECT_FALSE(pantalla.pregunta);
  piloto.respuestaGuardar(true);
  EXPECT_FALSE(pantalla.cerrada);
  EXPECT_FALSE(piloto.AuthorizedJson());
}

TEST_F(PilotoTest, FueraDelAlcanceNadaCuentaYUnDocumentoSinRutaSeOmite) {
  piloto.navegacionIniciada(1, "https://otro.trovak.test/v4");
  piloto.peticion("https://otro.trovak.test/v4/web/ajax.php", "GET", ClaseRecurso::script);
  EXPECT_EQ(piloto.recorder().Omitted(), 0);
  pedir("/v4/web/desconocido.php", "GET", ClaseRecurso::documento);
  pedir("/v4/web/api", "PUT", ClaseRecurso::script);
  pedir("/v4/web/css/estilo.css", "GET", ClaseRecurso::otro);
  // The three requests inside the origin add two omissions and leave none pending, so they would
  // not hold back a sample.
  EXPECT_EQ(piloto.recorder().Omitted(), 2);
  EXPECT_EQ(piloto.recorder().PendingCount(), 0u);
}

// A navigation that fails to load goes straight to the omitted count, and the quiet period that
// follows does not run the script on it.
TEST_F(PilotoTest, NavegacionFallidaSeOmite) {
  piloto.navegacionIniciada(1, kOrigen + "/v4");
  piloto.navegacionCompletada(1, false, 0);
  avanzar(2100);
  EXPECT_EQ(navegador.evaluaciones, 0);
  EXPECT_EQ(piloto.recorder().NavOmitted(), 1);
}

}  // namespace
}  // namespace trovak::browser22
