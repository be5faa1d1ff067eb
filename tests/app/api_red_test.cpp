/*
 * Checks the HTTP handlers that start, query, export and stop a network measurement, run against a
 * motorV2 whose probes are fakes, so no real network is touched. Requests are built in memory,
 * read with the same family of body reader and size limit as their route, and judged by status,
 * error text and the engine's state afterwards. One fixture shrinks time so that long runs fit in
 * a test; the other holds the probes behind gates to count how often the state is computed. The
 * run code links the calls: export, stop and the next start must name the run that the state
 * currently shows.
 */
#include "app/api_red.h"
#include "app/limites_cuerpo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../red/sondas_falsas.h"

namespace trovak {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using pruebas::ajustesFalsos;
using pruebas::esperarQue;
using pruebas::SondasFalsas;

// The route stays unset because the handlers are called directly, without a router. Passing
// another type is how the tests reach the 415 answers.
Peticion post(std::string cuerpo, std::string tipo = "application/json") {
  Peticion p;
  p.Metodo = "POST";
  p.Cabeceras.emplace_back("Content-Type", std::move(tipo));
  p.Cuerpo = std::move(cuerpo);
  return p;
}

// 120 minutes keep the run alive for the whole test: at 5 ms per second, 7200 s last 36 s of real
// time, while 30 s between cycles become 150 ms. An empty corridaAnterior matches an engine that
// has no report yet.
std::string inicio(std::string_view corridaAnterior = "", bool repetir = false) {
  return R"({"duracion_min":120,"intervalo_s":30,"ruta":false,"mtu":false,"repetir":)" +
         std::string(repetir ? "true" : "false") + R"(,"confirmar_medicion":true,"corrida_anterior":")" +
         std::string(corridaAnterior) + "\"}";
}

// `extra` goes before the key and must bring its own trailing comma: with "consentimiento":true,
// the result is {"consentimiento":true,"corrida":"..."}. Nothing is escaped, so the values must be
// plain text.
std::string conCorrida(std::string_view clave, std::string_view corrida, std::string extra = "") {
  return "{" + extra + "\"" + std::string(clave) + "\":\"" + std::string(corrida) + "\"}";
}

// Gives "" when the object has no error key, so a success compared with an expected message fails
// cleanly. A body that is not JSON throws, which gtest also reports as a failure.
std::string error(const Respuesta& r) { return json::parse(r.Cuerpo).value("error", ""); }

// Las peticiones como las atiende su fila: el cuerpo leído con el lector de red y el límite de
// la ruta antes de llamar al manejador (el inicio lo lee tras la puerta exclusiva).
LeerCuerpo<PeticionInicio> lectorInicio(const Peticion& p) {
  // The request is captured by value, so the reader stays valid whenever the handler decides to
  // call it, even after the argument is gone.
  return [p] { return leerCuerpo<FamiliaJSON::red, PeticionInicio>(p, kLimiteInicio); };
}
// The route row is built for this one call, so capturing the engine by reference is enough. Going
// through Manejar puts body errors and handler errors in the same order as a real request.
Respuesta exportar(const motorV2& m, const Peticion& p) {
  return rutaJSON<FamiliaJSON::red, PeticionExportar>(
             "/api/v2/exportar", kLimiteCorrida,
             [&m](const PeticionExportar& c) { return apiV2Exportar(m, c); })
      .Manejar(p);
}
Respuesta detener(motorV2& m, const Peticion& p) {
  return rutaJSON<FamiliaJSON::red, PeticionDetener>(
             "/api/v2/detener", kLimiteCorrida, [&m](const PeticionDetener& c) { return apiV2Detener(m, c); })
      .Manejar(p);
}

// Motor con sondas falsas; un segundo de corrida son 5 ms (ciclos cada 150 ms).
class Api : public ::testing::Test {
 protected:
  // Declared before the engine because its settings are built from it, and members are destroyed
  // in reverse order: the engine goes first, while its probes still exist.
  SondasFalsas f;
  motorV2 motor{ajustesFalsos(f, 5ms)};
  bool cerrando = false;
  bool ingresoActivo = false;

  // Inicio con un ciclo de vida que se cierra según `cerrando` y ve una medición de ingreso
  // según `ingresoActivo`.
  Respuesta iniciar(const Peticion& p, motorV2& m) {
    // A new life cycle for each call: marking it closed does not carry over, so setting `cerrando`
    // back to false is enough to allow starts again.
    CicloVida ciclo({[] { return false; }, [this] { return ingresoActivo; }});
    if (cerrando) ciclo.marcarCierre();
    return apiInicioRedExclusivo(ciclo, m, lectorInicio(p));
  }
  Respuesta iniciar(const Peticion& p) { return iniciar(p, motor); }
  json estado() {
    const Respuesta r = apiV2Estado(motor, Peticion{});
    EXPECT_EQ(r.Estado, 200);
    return json::parse(r.Cuerpo);
  }
};

// Compares the exact bytes: without a run there is no reporte key at all, and the body ends in a
// newline.
TEST_F(Api, EstadoAntesDeCualquierCorrida) {
  const Respuesta r = apiV2Estado(motor, Peticion{});
  EXPECT_EQ(r.Estado, 200);
  EXPECT_EQ(r.cabecera("Content-Type"), kTipoJSON);
  EXPECT_EQ(r.Cuerpo, "{\"corriendo\":false,\"version\":\"2.3.0-piloto\"}\n");
}

// The table also fixes the order of the checks: content type, then body, confirmation, duration,
// interval and finally the visible run. Cases with two mistakes show it: duration 0 with interval
// 45 must complain about the duration.
TEST_F(Api, InicioRechazadoNoCambiaNada) {
  // Has no braces, so that cases can add a key after it or close it and append a second document.
  const std::string valido = R"("duracion_min":5,"intervalo_s":30,"confirmar_medicion":true)";
  struct Caso {
    std::string nombre;
    Peticion p;
    int estado;
    std::string mensaje;
  };
  Peticion grande = post("{" + valido + "}");
  // The body itself is short and valid; this flag alone must cause the rejection.
  grande.CuerpoExcedido = true;
  const Caso casos[] = {
      {"texto plano", post("{" + valido + "}", "text/plain"), 415, "se requiere JSON"},
      {"confirmación antes que duración", post(R"({"duracion_min":1,"intervalo_s":30})"), 400,
       "confirme las mediciones de red"},
      {"confirmación false", post(R"({"duracion_min":5,"intervalo_s":30,"confirmar_medicion":false})"), 400,
       "confirme las mediciones de red"},
      {"duración 1", post(R"({"duracion_min":1,"intervalo_s":30,"confirmar_medicion":true})"), 400,
       "duración permitida: 2–120 minutos"},
      {"duración 121", post(R"({"duracion_min":121,"intervalo_s":60,"confirmar_medicion":true})"), 400,
       "duración permitida: 2–120 minutos"},
      {"duración e intervalo malos", post(R"({"duracion_min":0,"intervalo_s":45,"confirmar_medicion":true})"),
       400, "duración permitida: 2–120 minutos"},
      {"intervalo 45", post(R"({"duracion_min":2,"intervalo_s":45,"confirmar_medicion":true})"), 400,
       "intervalo permitido: 30 o 60 segundos"},
      {"clave no declarada", post("{" + valido + R"(,"extra":1})"), 400, "JSON inválido o demasiado grande"},
      {"dos documentos", post("{" + valido + "}{}"), 400, "solo se admite un documento JSON"},
      {"demasiado grande", grande, 400, "JSON inválido o demasiado grande"},
      {"corrida visible sin corrida",
       post("{" + valido + R"(,"corrida_anterior":"0123456789abcdef01234567"})"), 409,
       "la corrida visible cambió; actualice antes de iniciar"},
      {"repetir sin informe", post("{" + valido + R"(,"repetir":true})"), 409,
       "no hay sesión anterior que repetir"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    const Respuesta r = iniciar(c.p);
    EXPECT_EQ(r.Estado, c.estado);
    EXPECT_EQ(error(r), c.mensaje);
  }
  // All the cases share one engine, so a start that slipped through would leave its report here.
  EXPECT_FALSE(estado().contains("reporte"));
  EXPECT_EQ(f.relojes, 0);
}

TEST_F(Api, InicioExclusivoBajoElCerrojoDelCicloDeVida) {
  // Cerrando: 409 sin leer el cuerpo (que daría 415).
  cerrando = true;
  Respuesta r = iniciar(post("no es JSON", "text/plain"));
  EXPECT_EQ(r.Estado, 409);
  EXPECT_EQ(error(r), "La ventana de ingreso está activa o el programa se está cerrando.");

  cerrando = false;
  // La prueba del ingreso corre con el cerrojo del ciclo tomado: otro hilo que consulta el
  // ciclo mientras tanto queda esperando.
  bool cerrojoTomado = false;
  std::atomic<bool> consultado{false};
  // Optional because of a circular need: the callback below uses the life cycle, and the life
  // cycle is built from the callback. It is declared before the thread, so the thread is joined
  // before the life cycle is destroyed.
  std::optional<CicloVida> ciclo;
  std::jthread otro;
  auto ingresoOcupado = [&] {
    otro = std::jthread([&] {
      (void)ciclo->estaCerrando();
      consultado = true;
    });
    // Time enough for the other thread to finish its query if nothing holds it back; if the flag
    // is still false afterwards, the lock is taken as held.
    std::this_thread::sleep_for(100ms);
    cerrojoTomado = !consultado;
    return true;
  };
  ciclo.emplace(CicloVida::Motores{[] { return false; }, ingresoOcupado});
  r = apiInicioRedExclusivo(*ciclo, motor, lectorInicio(post(inicio())));
  // Joined before reading `consultado`: the query must finish once the handler has returned, which
  // proves that the thread was waiting and not stuck.
  otro.join();
  EXPECT_EQ(r.Estado, 409);
  EXPECT_EQ(error(r), "La ventana de ingreso está activa o el programa se está cerrando.");
  EXPECT_TRUE(cerrojoTomado);
  EXPECT_TRUE(consultado);
  EXPECT_FALSE(motor.ocupado());

  // The same engine now accepts the start, so neither rejection left it busy.
  r = iniciar(post(inicio()));
  EXPECT_EQ(r.Estado, 200);
  EXPECT_EQ(r.Cuerpo, "{\"ok\":true}\n");
  EXPECT_TRUE(motor.ocupado());
  motor.detener();
}

TEST_F(Api, FallosDeLaFuenteDeAzar) {
  struct Caso {
    int falla;  // llamada a la fuente que falla (1 = sesión, 2 = corrida)
    std::string mensaje;
  };
  for (const Caso& c :
       {Caso{1, "no se pudo generar código de sesión"}, Caso{2, "no se pudo generar código de corrida"}}) {
    SCOPED_TRACE(c.mensaje);
    SondasFalsas g;
    AjustesMotor a = ajustesFalsos(g, 5ms);
    int llamadas = 0;
    // Fails on exactly one call. With falla = 2, the first call compares 1 with 2 and succeeds,
    // giving the session code; the second compares 2 with 2 and returns false. The buffer is
    // filled even then, so the engine has to notice the return value.
    a.Azar = [&](void* d, std::size_t n) {
      std::memset(d, 0x5a, n);
      return ++llamadas != c.falla;
    };
    motorV2 m(a);
    const Respuesta r = iniciar(post(inicio()), m);
    EXPECT_EQ(r.Estado, 409);
    EXPECT_EQ(error(r), c.mensaje);
    // Holds for the second case too: a session code already obtained must not leave a half-made
    // report.
    EXPECT_FALSE(m.estado().Reporte);
    EXPECT_FALSE(m.ocupado());
  }
}

// One engine goes through the whole sequence, and each stage uses the codes and cycles left by the
// one before, so the blocks cannot be reordered.
TEST_F(Api, CorridaCompletaDeLaPagina) {
  ASSERT_EQ(iniciar(post(inicio())).Estado, 200);
  json e = estado();
  EXPECT_TRUE(e["corriendo"].get<bool>());
  const std::string sesion = e["reporte"]["sesion"];
  const std::string corrida = e["reporte"]["corrida"];
  EXPECT_EQ(e["reporte"]["estado"], "en_curso");
  EXPECT_FALSE(e["reporte"].contains("fin_utc"));
  EXPECT_EQ(sesion.size(), 24u);
  EXPECT_EQ(corrida.size(), 24u);
  EXPECT_NE(sesion, corrida);
  EXPECT_TRUE(e["reporte"].contains("diagnostico"));

  // Otro inicio mientras corre, aun con la corrida visible correcta.
  Respuesta r = iniciar(post(inicio(corrida)));
  EXPECT_EQ(r.Estado, 409);
  EXPECT_EQ(error(r), "ya existe una medición en curso");

  // Export needs finished cycles, and the exported file is later required to hold at least two.
  ASSERT_TRUE(esperarQue([&] { return motor.estado().Reporte->Ciclos.size() >= 2; }));

  // Exportación: consentimiento primero, luego la corrida.
  const std::string visible = "la corrida visible cambió; actualice y confirme el consentimiento de nuevo";
  r = exportar(motor, post(conCorrida("corrida", corrida, R"("consentimiento":false,)")));
  EXPECT_EQ(r.Estado, 400);
  EXPECT_EQ(error(r), "necesitamos su consentimiento para preparar el archivo");
  // One code is empty and the other has the right length of 24, so the second is refused for not
  // matching rather than for its size.
  for (std::string otra : {std::string(), std::string(24, 'a')}) {
    r = exportar(motor, post(conCorrida("corrida", otra, R"("consentimiento":true,)")));
    EXPECT_EQ(r.Estado, 409);
    EXPECT_EQ(error(r), visible);
  }
  // The key is written with a capital C, and the 200 shows that the reader accepts it as the
  // consent field.
  r = exportar(motor, post(conCorrida("corrida", corrida, R"("Consentimiento":true,)")));
  ASSERT_EQ(r.Estado, 200);
  EXPECT_EQ(r.cabecera("Content-Disposition"),
            "attachment; filename=quelmar_" + sesion + "_" + corrida + ".json");
  const json x = json::parse(r.Cuerpo);
  EXPECT_EQ(x["estado"], "en_curso");
  EXPECT_TRUE(x.contains("exportado_utc"));
  EXPECT_TRUE(x["consentimiento_exportacion"].get<bool>());
  EXPECT_GE(x["ciclos"].size(), 2u);
  EXPECT_TRUE(x["diagnostico"].contains("categoria"));
  // The export time and the consent belong to the exported copy only; the live report must not
  // pick them up.
  e = estado();
  EXPECT_FALSE(e["reporte"].contains("exportado_utc"));
  EXPECT_FALSE(e["reporte"]["consentimiento_exportacion"].get<bool>());

  // Parada: código equivocado o vacío, luego el bueno; tras el final, otra vez 409.
  for (std::string otra : {std::string(), std::string(24, 'b')}) {
    r = detener(motor, post(conCorrida("corrida", otra)));
    EXPECT_EQ(r.Estado, 409);
    EXPECT_EQ(error(r), visible);
  }
  EXPECT_TRUE(motor.ocupado());
  r = detener(motor, post(conCorrida("corrida", corrida)));
  EXPECT_EQ(r.Estado, 200);
  EXPECT_EQ(r.Cuerpo, "{\"ok\":true}\n");
  // The 200 only says that the stop was accepted. The run ends on its own time, so the final state
  // is read after the engine is free.
  ASSERT_TRUE(esperarQue([&] { return !motor.ocupado(); }));
  r = detener(motor, post(conCorrida("corrida", corrida)));
  EXPECT_EQ(r.Estado, 409);
  EXPECT_EQ(error(r), visible);
  e = estado();
  EXPECT_FALSE(e["corriendo"].get<bool>());
  EXPECT_EQ(e["reporte"]["estado"], "detenido");
  EXPECT_TRUE(e["reporte"].contains("fin_utc"));

  // Un inicio nuevo tiene que mostrar la corrida terminada: sin ella, 409.
  r = iniciar(post(inicio("")));
  EXPECT_EQ(r.Estado, 409);
  EXPECT_EQ(error(r), "la corrida visible cambió; actualice antes de iniciar");

  // Repetición: misma sesión, corrida nueva, repetir false en el informe, sin ciclos viejos.
  ASSERT_EQ(iniciar(post(inicio(corrida, true))).Estado, 200);
  e = estado();
  EXPECT_EQ(e["reporte"]["sesion"], sesion);
  EXPECT_NE(e["reporte"]["corrida"], corrida);
  EXPECT_EQ(e["reporte"]["estado"], "en_curso");
  EXPECT_FALSE(e["reporte"]["parametros"]["repetir"].get<bool>());
  EXPECT_EQ(e["reporte"]["parametros"]["duracion_min"], 120);
  // The new run may already have finished its first cycle, so one is allowed; the two or more of
  // the old run would be noticed.
  EXPECT_LE(e["reporte"]["ciclos"].size(), 1u);
  // La corrida anterior ya no se puede exportar ni detener.
  ASSERT_TRUE(esperarQue([&] { return !motor.estado().Reporte->Ciclos.empty(); }));
  // With a cycle already present, the refusal comes from the old run code and not from a lack of
  // measurements.
  r = exportar(motor, post(conCorrida("corrida", corrida, R"("consentimiento":true,)")));
  EXPECT_EQ(r.Estado, 409);
  r = detener(motor, post(conCorrida("corrida", corrida)));
  EXPECT_EQ(r.Estado, 409);
  EXPECT_TRUE(motor.ocupado());

  // Sin repetir, la sesión es nueva.
  const std::string segunda = e["reporte"]["corrida"];
  motor.detener();
  // A start while the engine is still busy would get a 409 for the measurement in progress.
  ASSERT_TRUE(esperarQue([&] { return !motor.ocupado(); }));
  ASSERT_EQ(iniciar(post(inicio(segunda))).Estado, 200);
  EXPECT_NE(estado()["reporte"]["sesion"], sesion);
  motor.detener();
}

TEST_F(Api, ExportarSinMediciones) {
  const std::string cuerpo = conCorrida("corrida", std::string(24, 'c'), R"("consentimiento":true,)");
  // Sin informe.
  Respuesta r = exportar(motor, post(cuerpo));
  EXPECT_EQ(r.Estado, 400);
  EXPECT_EQ(error(r), "todavía no hay mediciones para exportar");
  // Sin consentimiento se avisa de eso antes.
  r = exportar(motor, post(conCorrida("corrida", "", R"("consentimiento":false,)")));
  EXPECT_EQ(error(r), "necesitamos su consentimiento para preparar el archivo");

  // Con una corrida cuyo primer ciclo aún no termina.
  SondasFalsas g;
  std::atomic<bool> enCiclo{false};
  // Holds the first cycle open so the run exists with no finished cycle. It waits through the
  // context, not with a plain sleep, so that stopping the engine can cut the hour short.
  g.alMedirRed = [&](const ContextoPtr& ctx) {
    enCiclo = true;
    ctx->esperar(1h);
  };
  motorV2 m(ajustesFalsos(g, 1s));
  ASSERT_TRUE(m.iniciar(2, 30, false, false, false, "").ok());
  ASSERT_TRUE(esperarQue([&] { return enCiclo.load(); }));
  const std::string corrida = m.estado().Reporte->Corrida;
  // Run code and consent are both right here, so only the missing cycle can explain the 400.
  r = exportar(m, post(conCorrida("corrida", corrida, R"("consentimiento":true,)")));
  EXPECT_EQ(r.Estado, 400);
  EXPECT_EQ(error(r), "todavía no hay mediciones para exportar");
  // Cuerpos mal formados en parada y exportación.
  EXPECT_EQ(detener(m, post(conCorrida("corrida", corrida), "text/plain")).Estado, 415);
  EXPECT_EQ(detener(m, post(conCorrida("corrida", corrida, R"("extra":1,)"))).Estado, 400);
  EXPECT_EQ(exportar(m, post(conCorrida("corrida", corrida) + "{}")).Estado, 400);
  // The malformed stops carried the correct run code, and even so they must not stop anything.
  EXPECT_TRUE(m.ocupado());
  m.detener();
}

// Motor cuyas sondas de reloj, ruta, MTU y red local esperan a que la prueba abra su puerta,
// de modo que el informe cambia una sola vez cada paso; cuenta los diagnósticos calculados.
class EstadoCalculado : public ::testing::Test {
 protected:
  SondasFalsas f;
  // Atomic because the test opens the gates from its own thread while the engine's probes poll
  // them. Like the fakes, they are declared before the engine and outlive it.
  std::atomic<bool> reloj{false}, ruta{false}, mtu{false}, red{false};
  std::atomic<int> diagnosticos{0};
  std::atomic<int> demoraDiagnosticoMs{0};
  std::unique_ptr<motorV2> motor;

  // Also returns when the context ends, so stopping or destroying the engine does not hang on a
  // gate that was never opened.
  static void esperarPuerta(const ContextoPtr& ctx, const std::atomic<bool>& puerta) {
    while (!puerta && !ctx->terminado()) ctx->esperar(1ms);
  }
  void SetUp() override {
    AjustesMotor a = ajustesFalsos(f, 1s);  // ciclos cada 30 s: la prueba solo ve el primero
    // A copy of the original probes, taken before they are replaced, so each wrapper calls the
    // fake and not itself. The comma in the wrappers waits for the gate first and then returns the
    // probe's result.
    const SondasMotor s = a.Sondas;
    a.Sondas.Reloj = [this, s](const ContextoPtr& c) { return esperarPuerta(c, reloj), s.Reloj(c); };
    a.Sondas.Ruta = [this, s](const ContextoPtr& c) { return esperarPuerta(c, ruta), s.Ruta(c); };
    a.Sondas.Mtu = [this, s](const ContextoPtr& c) { return esperarPuerta(c, mtu), s.Mtu(c); };
    f.alMedirRed = [this](const ContextoPtr& c) { esperarPuerta(c, red); };
    // Counts and optionally slows the calculation but returns the real diagnosis, so the bodies
    // compared are genuine.
    a.Diagnosticar = [this](const std::vector<CicloV2>& c) {
      ++diagnosticos;
      std::this_thread::sleep_for(std::chrono::milliseconds(demoraDiagnosticoMs.load()));
      return diagnosticarV2(c);
    };
    motor = std::make_unique<motorV2>(a);
  }
  std::string cuerpo() { return apiV2Estado(*motor, Peticion{}).Cuerpo; }
};

TEST_F(EstadoCalculado, UnaVezPorCambioDelInformeYNuncaAnterior) {
  std::string visto = cuerpo();
  EXPECT_EQ(visto, "{\"corriendo\":false,\"version\":\"2.3.0-piloto\"}\n");
  ASSERT_TRUE(motor->iniciar(2, 30, true, true, false, "").ok());

  struct Paso {
    std::string nombre;
    std::function<void()> provocar;  // el único cambio del informe en este paso
    std::string rastro;              // texto que el estado nuevo muestra
  };
  // The steps follow the order in which the engine reaches its gates; opening a later one first
  // would change nothing in the report and the wait would fail. The first step provokes nothing
  // because the start above is already its change.
  const Paso pasos[] = {
      {"inicio", [] {}, R"("estado":"en_curso")"},
      {"reloj al inicio", [&] { reloj = true; }, R"("reloj_inicio":{)"},
      {"recorrido de ruta", [&] { ruta = true; }, R"("rutas":[{)"},
      {"búsqueda de MTU", [&] { mtu = true; }, R"("mtu":{)"},
      {"primer ciclo", [&] { red = true; }, R"("ciclos":[{"numero":1)"},
      {"parada", [&] { motor->detener(); }, R"("estado":"detenido")"},
  };
  for (const Paso& p : pasos) {
    SCOPED_TRACE(p.nombre);
    // Read before the change is provoked, so the count covers the repeated queries of the wait as
    // well: however many there are, only one may calculate.
    const int antes = diagnosticos;
    p.provocar();
    ASSERT_TRUE(esperarQue([&] { return cuerpo() != visto; })) << "el estado no cambió tras el cambio";
    visto = cuerpo();
    EXPECT_NE(visto.find(p.rastro), std::string::npos) << visto;
    // Sin más cambios, las consultas siguientes dan los mismos bytes sin recalcular.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(cuerpo(), visto);
    EXPECT_EQ(diagnosticos - antes, 1);
    // Los bytes son los de un cálculo nuevo del mismo informe.
    EXPECT_EQ(visto, estadoRedJSON(motor->estado()) + "\n");
  }
  EXPECT_FALSE(motor->ocupado());
  // Ni la exportación ni una parada rechazada cambian el estado.
  const std::string corrida = json::parse(visto)["reporte"]["corrida"];
  EXPECT_EQ(exportar(*motor, post(conCorrida("corrida", corrida, R"("consentimiento":true,)"))).Estado, 200);
  EXPECT_EQ(detener(*motor, post(conCorrida("corrida", corrida))).Estado, 409);
  // Taken after the export and the refused stop, so only the query below is measured.
  const int antes = diagnosticos;
  EXPECT_EQ(cuerpo(), visto);
  EXPECT_EQ(diagnosticos, antes);
}

TEST_F(EstadoCalculado, ConsultasSimultaneasCompartenUnSoloCalculo) {
  reloj = true;
  ASSERT_TRUE(motor->iniciar(2, 30, false, false, false, "").ok());
  // Leaves the clock change already computed, so the cycle is the only change pending when the
  // eight queries arrive.
  ASSERT_TRUE(esperarQue([&] { return cuerpo().find("reloj_inicio") != std::string::npos; }));
  // El ciclo llega mientras nadie consulta; luego ocho consultas a la vez ante un cálculo lento.
  red = true;
  // Asks the engine directly instead of calling cuerpo(), which would compute the new state too
  // early.
  ASSERT_TRUE(esperarQue([&] { return motor->estado().Reporte->Ciclos.size() == 1; }));
  // Makes the calculation long enough for the eight queries to overlap while it is in progress.
  demoraDiagnosticoMs = 100;
  const int tras = diagnosticos;
  // Sized in advance: each thread writes to its own string, and the vector never moves them.
  std::vector<std::string> cuerpos(8);
  {
    // The inner block joins all the threads on closing, so counter and bodies are read only after
    // every query has ended.
    std::vector<std::jthread> consultas;
    for (std::string& c : cuerpos) consultas.emplace_back([&] { c = cuerpo(); });
  }
  EXPECT_EQ(diagnosticos - tras, 1);
  for (const std::string& c : cuerpos) EXPECT_EQ(c, cuerpos[0]);
  EXPECT_NE(cuerpos[0].find(R"("ciclos":[{"numero":1)"), std::string::npos);
  motor->detener();
}

}  // namespace
}  // namespace trovak
