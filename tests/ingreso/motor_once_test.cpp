// Motor de la medición de ingreso con lanzadores sustitutos: el final de cada corrida, el
// borrado de la salida cruda, el inicio y la exportación, y los manejadores de la API.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <nlohmann/json.hpp>

#include "analisis/reglas_correlacion.h"
#include "app/api_ingreso.h"
#include "app/lector_cuerpo.h"
#include "app/limites_cuerpo.h"
#include "informe_once_prueba.h"
#include "ingreso/motor_once.h"

namespace trovak {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using prueba::esperarHasta;
using prueba::informeIngreso;

// Begins with a space because it is appended directly to the note of the run.
const std::string kLimpieza =
    " No se pudo retirar por completo el directorio temporal privado; su retirada queda pendiente.";

// Lanzador que imprime un informe válido de la sesión y el enlace recibidos, con una corrida
// nueva en cada llamada.
SalidaNavegador imprimirInformeValido(const std::string& s, const std::string& e) {
  // Static and atomic because engines run this from background threads and the tests create many
  // engines; each call gets its own number.
  static std::atomic<int> n{0};
  // Room for 24 hexadecimal digits and the closing null. The padding turns 1 into 23 zeros
  // followed by a 1.
  char corrida[25];
  std::snprintf(corrida, sizeof corrida, "%024x", ++n);
  // Taken before the second ahoraUTC() below, so that the start of the report does not come after
  // its end on a steady clock.
  const Tiempo inicio = ahoraUTC();
  SalidaNavegador r;
  r.Resultado.Datos = prueba::bytes(prueba::textoInforme(informeIngreso(s, e, inicio, ahoraUTC(), corrida)));
  return r;
}

// Sets the runner and the support flag; the deadline and the random source keep their defaults
// unless the test changes them.
AjustesMotorIngreso ajustes(EjecutorNavegador runner) {
  AjustesMotorIngreso a;
  a.runner = std::move(runner);
  a.Soportado = true;
  return a;
}

void esperarFin(const motorOnce& m) {
  // A failed ASSERT leaves this helper and not the calling test, which goes on with its own
  // checks.
  ASSERT_TRUE(esperarHasta([&] { return !m.ocupado(); }));
}

TEST(ConcluirCorridaOnce, CadaFinalConYSinLimpiezaPendienteYSalidaBorrada) {
  // The same instant is used as start and end of both the report and the run, so the report fits
  // the allowed interval exactly at its limits.
  const Tiempo t0 = ahoraUTC();
  const std::string valido = prueba::textoInforme(informeIngreso(prueba::kSesion, "cable", t0, t0));
  struct Caso {
    const char* nombre;
    std::string datos;
    bool error;
    bool vencido;
    const char* estado;
    std::string nota;
    bool reporte;
  };
  // The cases fix the precedence: an expired deadline wins over an error, and either one discards
  // even a valid report. Zero bytes mean no report was delivered, while a blank and a line break
  // count as output that failed to parse.
  const Caso casos[] = {
      {.nombre = "error antes del plazo",
       .datos = valido,
       .error = true,
       .vencido = false,
       .estado = "error",
       .nota = std::string(kNotaFalloIngreso),
       .reporte = false},
      {.nombre = "plazo vencido",
       .datos = valido,
       .error = false,
       .vencido = true,
       .estado = "error",
       .nota = std::string(kNotaPlazoIngreso),
       .reporte = false},
      {.nombre = "plazo vencido y error",
       .datos = "",
       .error = true,
       .vencido = true,
       .estado = "error",
       .nota = std::string(kNotaPlazoIngreso),
       .reporte = false},
      {.nombre = "salida vacía",
       .datos = "",
       .error = false,
       .vencido = false,
       .estado = "sin_reporte",
       .nota = "Ventana finalizada sin informe autorizado.",
       .reporte = false},
      {.nombre = "solo blancos",
       .datos = " \n",
       .error = false,
       .vencido = false,
       .estado = "error",
       .nota = "el navegador no devolvió un informe válido y consentido",
       .reporte = false},
      {.nombre = "informe inválido",
       .datos = "{\"esquema\":1}",
       .error = false,
       .vencido = false,
       .estado = "error",
       .nota = "el navegador no devolvió un informe válido y consentido",
       .reporte = false},
      {.nombre = "informe válido",
       .datos = valido,
       .error = false,
       .vencido = false,
       .estado = "completado",
       .nota = "Medición local finalizada. No se ha enviado información a ningún servicio.",
       .reporte = true},
  };
  for (const Caso& c : casos) {
    // A pending cleanup lengthens the note and must leave the state and the report as they were.
    for (const bool pendiente : {false, true}) {
      SCOPED_TRACE(std::string(c.nombre) + (pendiente ? ", limpieza pendiente" : ""));
      // Built anew for each pass because concluirCorridaIngreso overwrites its data in place.
      SalidaNavegador s;
      s.Resultado.Datos = prueba::bytes(c.datos);
      s.Resultado.LimpiezaPendiente = pendiente;
      if (c.error) s.Error = Error{"no se pudo completar la ventana privada"};
      const FinCorridaIngreso f =
          concluirCorridaIngreso(s, c.vencido, {prueba::kSesion, "cable", "", t0, t0});
      EXPECT_EQ(f.Estado, c.estado);
      EXPECT_EQ(f.Nota, pendiente ? c.nota + kLimpieza : c.nota);
      EXPECT_EQ(f.Reporte.has_value(), c.reporte);
      // The buffer has to keep its length: N input bytes must become N zeros. Emptying the vector
      // would not show that the bytes had been overwritten.
      ASSERT_EQ(s.Resultado.Datos.size(), c.datos.size());
      EXPECT_EQ(std::count(s.Resultado.Datos.begin(), s.Resultado.Datos.end(), '\0'),
                static_cast<std::ptrdiff_t>(c.datos.size()))
          << "la salida cruda se sobrescribe con ceros";
    }
  }
}

TEST(MotorOnce, FinalesDeLaCorridaEnSegundoPlano) {
  struct Caso {
    const char* nombre;
    EjecutorNavegador runner;
    std::chrono::milliseconds plazo;
    const char* estado;
    std::string nota;
  };
  // Wraps a runner so that its result also reports a pending cleanup. The inner lambda holds r by
  // value because it outlives this call.
  const auto conLimpieza = [](EjecutorNavegador r) {
    return [r](const ContextoPtr& c, const std::string& s, const std::string& e) {
      SalidaNavegador salida = r(c, s, e);
      salida.Resultado.LimpiezaPendiente = true;
      return salida;
    };
  };
  const EjecutorNavegador valido = [](const ContextoPtr&, const std::string& s, const std::string& e) {
    return imprimirInformeValido(s, e);
  };
  const EjecutorNavegador falla = [](const ContextoPtr&, const std::string&, const std::string&) {
    SalidaNavegador r;
    r.Error = Error{"no se pudo completar la ventana privada"};
    return r;
  };
  // Espera al plazo y entonces imprime un informe válido: cuenta como vencido.
  const EjecutorNavegador tardio = [](const ContextoPtr& c, const std::string& s, const std::string& e) {
    // The 50 ms deadline of the cases has to end this wait. Running the full 10 s would use up the
    // time esperarFin allows.
    c->esperar(10s);
    return imprimirInformeValido(s, e);
  };
  // Returns neither data nor an error, which the engine must tell apart from a failure: the state
  // is sin_reporte.
  const EjecutorNavegador nada = [](const ContextoPtr&, const std::string&, const std::string&) {
    return SalidaNavegador{};
  };
  const Caso casos[] = {
      {"válido", valido, 10s, "completado", std::string(kNotaCompletadoIngreso)},
      {"válido, limpieza pendiente", conLimpieza(valido), 10s, "completado",
       std::string(kNotaCompletadoIngreso) + kLimpieza},
      {"error", falla, 10s, "error", std::string(kNotaFalloIngreso)},
      {"error, limpieza pendiente", conLimpieza(falla), 10s, "error",
       std::string(kNotaFalloIngreso) + kLimpieza},
      {"plazo vencido", tardio, 50ms, "error", std::string(kNotaPlazoIngreso)},
      {"plazo vencido, limpieza pendiente", conLimpieza(tardio), 50ms, "error",
       std::string(kNotaPlazoIngreso) + kLimpieza},
      {"sin salida", nada, 10s, "sin_reporte", std::string(kNotaSinReporteIngreso)},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    // A new engine for each case, so no report from the previous case can be mistaken for this
    // one's.
    AjustesMotorIngreso a = ajustes(c.runner);
    a.Plazo = c.plazo;
    motorOnce m(a);
    // The empty session asks the engine to draw a code itself.
    ASSERT_TRUE(m.iniciar("", "cable").ok());
    esperarFin(m);
    const EstadoOnce e = m.estado();
    EXPECT_FALSE(e.Corriendo);
    EXPECT_EQ(e.Estado, c.estado);
    EXPECT_EQ(e.Nota, c.nota);
    // The state is turned into a std::string because comparing two const char* would compare
    // addresses.
    EXPECT_EQ(e.Reporte.has_value(), std::string(c.estado) == "completado");
  }
}

TEST(MotorOnce, EstadoInicialEnCursoYSesionSorteada) {
  // Works as a gate: locked before the start, it holds the runner inside its run while the test
  // looks at the state in progress.
  std::mutex seguir;
  seguir.lock();
  // Written by the runner in the background and read after esperarFin. Like the gate, it is
  // declared before the engine so that it is destroyed after it.
  std::string sesionVista;
  motorOnce m(ajustes([&](const ContextoPtr&, const std::string& s, const std::string& e) {
    // Stored before waiting at the gate, so it holds the session that the engine passed to the
    // runner.
    sesionVista = s;
    std::lock_guard<std::mutex> l(seguir);
    return imprimirInformeValido(s, e);
  }));
  // Before any run the JSON leaves out both the report and the reason, since there is nothing to
  // put in them.
  const EstadoOnce antes = m.estado();
  EXPECT_EQ(
      estadoIngresoJSON(antes),
      R"({"corriendo":false,"estado":"disponible","nota":"Una ventana privada. Ingrese solamente en el )"
      R"(formulario original del navegador.","soportado":true})");
  ASSERT_TRUE(m.iniciar("", "wifi").ok());
  // The run cannot finish between the start and this reading because the gate is still closed.
  const EstadoOnce durante = m.estado();
  EXPECT_TRUE(durante.Corriendo);
  EXPECT_EQ(durante.Estado, "en_curso");
  EXPECT_EQ(durante.Nota, kNotaEnCursoIngreso);
  EXPECT_FALSE(durante.Reporte);
  // Una segunda corrida no empieza mientras hay una activa.
  EXPECT_EQ(m.iniciar("", "wifi"), Error{"ya existe una ventana de medición en curso"});
  // Has to come before esperarFin; with the gate closed the run would not end and the wait would
  // time out.
  seguir.unlock();
  esperarFin(m);
  const EstadoOnce despues = m.estado();
  ASSERT_TRUE(despues.Reporte);
  // The report must carry the drawn session, the same one the runner was given.
  EXPECT_EQ(despues.Reporte->Sesion, sesionVista);
  EXPECT_TRUE(codigoValidoCorrelacionV2(sesionVista));
  EXPECT_EQ(despues.Reporte->EnlaceDeclarado, "wifi");
}

TEST(MotorOnce, SinSoporteElEstadoDiceQueFalta) {
  // El motivo de los ajustes llega tal cual; sin motivo, una frase general. Con soporte no hay
  // "motivo" (arriba).
  for (const auto& [motivo, esperado] : std::vector<std::pair<std::string, std::string_view>>{
           {"Falta la pantalla.", "Falta la pantalla."}, {"", kMotivoSinIngreso}}) {
    SCOPED_TRACE(motivo);
    // No runner is set, since asking for the state does not launch anything.
    AjustesMotorIngreso a;
    a.Motivo = motivo;
    const motorOnce m(a);
    // Comparing whole parsed objects ignores key order but still fails if a key is missing or an
    // extra one appears.
    EXPECT_EQ(json::parse(estadoIngresoJSON(m.estado())), (json{{"corriendo", false},
                                                                {"estado", "disponible"},
                                                                {"nota", kNotaDisponibleIngreso},
                                                                {"soportado", false},
                                                                {"motivo", esperado}}));
  }
}

TEST(MotorOnce, ErroresDeInicioNoCambianNada) {
  int llamadas = 0;
  AjustesMotorIngreso a = ajustes([&](const ContextoPtr&, const std::string& s, const std::string& e) {
    ++llamadas;
    return imprimirInformeValido(s, e);
  });
  // The random source fails on every call. A start with an explicit session does not need it, so
  // the first run still works.
  a.Azar = [](void*, std::size_t) { return false; };
  motorOnce m(a);
  // Completes one run so that the rejected starts below have a state and a report they could
  // damage.
  ASSERT_TRUE(m.iniciar(prueba::kSesion, "cable").ok());
  esperarFin(m);
  const EstadoOnce antes = m.estado();
  struct Caso {
    const char* sesion;
    const char* enlace;
    const char* error;
  };
  // The variants are near misses: a capital in the link, capitals in the session, and 23 digits
  // instead of 24. The last case has a valid link and an empty session, so it gets as far as the
  // failing random source.
  const Caso casos[] = {
      {"", "fibra", "seleccione un tipo de enlace válido"},
      {"", "Cable", "seleccione un tipo de enlace válido"},
      {"0123456789ABCDEF01234567", "cable", "el código de sesión debe ser de 24 caracteres hexadecimales"},
      {"0123456789abcdef0123456", "cable", "el código de sesión debe ser de 24 caracteres hexadecimales"},
      {"", "cable", "no se pudo crear el código de sesión"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(std::string(c.sesion) + "/" + c.enlace);
    EXPECT_EQ(m.iniciar(c.sesion, c.enlace), Error{c.error});
    const EstadoOnce e = m.estado();
    EXPECT_EQ(e.Estado, antes.Estado);
    EXPECT_EQ(e.Reporte, antes.Reporte);
  }
  // The one call belongs to the first run; no rejected start reached the runner.
  EXPECT_EQ(llamadas, 1);
}

TEST(MotorOnce, Exportar) {
  // Left open for the first run and closed later to hold the second one in progress.
  std::mutex seguir;
  motorOnce m(ajustes([&](const ContextoPtr&, const std::string& s, const std::string& e) {
    std::lock_guard<std::mutex> l(seguir);
    return imprimirInformeValido(s, e);
  }));
  // Consent alone is not enough while no run has finished.
  EXPECT_EQ(std::get<Error>(m.exportar(prueba::kCorrida, true)).Texto,
            "todavía no hay una medición finalizada y autorizada");
  ASSERT_TRUE(m.iniciar(prueba::kSesion, "otro").ok());
  esperarFin(m);
  // Copied out of the engine because the next start withdraws the stored report, and the
  // comparisons still need it.
  const ReporteVistasV21 guardado = *m.estado().Reporte;
  struct Caso {
    std::string corrida;
    bool consentimiento;
    const char* error;  // nullptr: se exporta
  };
  // The first case has the right run but no consent; the next two have consent but an empty or
  // different run. Both conditions must hold for the export.
  const Caso casos[] = {
      {guardado.Corrida, false, "se necesita el consentimiento para exportar"},
      {"", true, "la corrida visible cambió; actualice antes de exportar"},
      {"fedcba9876543210fedcba98", true, "la corrida visible cambió; actualice antes de exportar"},
      {guardado.Corrida, true, nullptr},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.corrida + (c.consentimiento ? " con consentimiento" : ""));
    const auto r = m.exportar(c.corrida, c.consentimiento);
    if (c.error) {
      EXPECT_EQ(std::get<Error>(r).Texto, c.error);
    } else {
      EXPECT_EQ(std::get<ReporteVistasV21>(r), guardado);
    }
  }
  // Durante otra corrida ya no hay informe que exportar.
  seguir.lock();
  ASSERT_TRUE(m.iniciar(prueba::kSesion, "otro").ok());
  // Uses the run and consent that worked a moment ago, so the refusal comes from the new run
  // having started.
  EXPECT_EQ(std::get<Error>(m.exportar(guardado.Corrida, true)).Texto,
            "todavía no hay una medición finalizada y autorizada");
  seguir.unlock();
  esperarFin(m);
}

// Manejadores con el cerrojo del ciclo de vida, el cierre y la prueba del motor de red.
class ApiOnce : public ::testing::Test {
 public:
  // Both flags are read when conCiclo builds the life cycle for a call, so a test sets them before
  // making the request.
  bool cerrando = false;
  bool redOcupada = false;
  std::mutex seguir;  // mientras está tomado, la corrida de ingreso no termina
  // Declared after the mutex because members are destroyed in reverse order: the engine goes
  // first, while the mutex its runner locks still exists.
  std::unique_ptr<motorOnce> motor = nuevoMotor(true);

  std::unique_ptr<motorOnce> nuevoMotor(bool soportado) {
    // The runner keeps a pointer to the fixture, so an engine made here must not outlive it.
    AjustesMotorIngreso a = ajustes([this](const ContextoPtr&, const std::string& s, const std::string& e) {
      std::lock_guard<std::mutex> l(seguir);
      return imprimirInformeValido(s, e);
    });
    a.Soportado = soportado;
    if (!soportado) a.Motivo = "A este equipo le falta la pantalla.";
    return std::make_unique<motorOnce>(a);
  }
  // The content type can be changed so that a test can send valid JSON under another type.
  static Peticion peticion(std::string cuerpo, std::string tipo = "application/json") {
    Peticion p;
    p.Metodo = "POST";
    p.Cabeceras.emplace_back("Content-Type", std::move(tipo));
    p.Cuerpo = std::move(cuerpo);
    return p;
  }
  // La petición como la atiende su fila: el cuerpo leído con el lector estricto y el límite
  // de la ruta antes de llamar al manejador.
  template <class T, class Manejar>
  static Respuesta conCuerpo(const Peticion& p, Manejar manejar) {
    // Goes through the real route wrapper, so a body with a wrong type or unknown keys is answered
    // before the handler runs.
    return rutaJSON<FamiliaJSON::estricta, T>("/api/v22", kLimiteCuerpoIngreso, manejar).Manejar(p);
  }
  // Llama a `f` con un ciclo de vida que se cierra según `cerrando` y ve ocupados el motor de
  // red según `redOcupada` y el de ingreso según `m`.
  template <class F>
  Respuesta conCiclo(const motorOnce& m, F&& f) {
    // Made anew for each request, so marking it closed for one case leaves no trace in the next.
    // The second check reads the engine that was passed in, which may differ from the fixture's
    // own.
    CicloVida ciclo({[this] { return redOcupada; }, [&m] { return m.ocupado(); }});
    if (cerrando) ciclo.marcarCierre();
    return f(ciclo);
  }
  // The other overloads end up here: one turns JSON into a request, and the shortest also supplies
  // the fixture's engine.
  Respuesta iniciar(const Peticion& p, motorOnce& m) {
    return conCiclo(m, [&](CicloVida& ciclo) {
      return conCuerpo<PeticionInicioIngreso>(
          p, [&](const PeticionInicioIngreso& c) { return apiOnceIniciar(ciclo, m, c); });
    });
  }
  Respuesta iniciar(const json& cuerpo, motorOnce& m) { return iniciar(peticion(cuerpo.dump()), m); }
  Respuesta iniciar(const json& cuerpo) { return iniciar(cuerpo, *motor); }
  Respuesta exportar(const json& cuerpo) {
    return conCiclo(*motor, [&](CicloVida& ciclo) {
      return conCuerpo<PeticionExportarIngreso>(
          peticion(cuerpo.dump()),
          [&](const PeticionExportarIngreso& c) { return apiOnceExportar(ciclo, *motor, c); });
    });
  }
  // A valid body by default. The empty previous run is right while the engine holds no report;
  // afterwards the caller must pass the run of the stored one.
  static json inicio(std::string corridaAnterior = "") {
    return {
        {"sesion", ""}, {"enlace", "cable"}, {"consentimiento", true}, {"corrida_anterior", corridaAnterior}};
  }
  // Corre una medición completa y devuelve la corrida del informe guardado.
  std::string medir(const std::string& corridaAnterior = "") {
    const Respuesta r = iniciar(inicio(corridaAnterior));
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function gives back a
    // string. Without a report the result is empty, which callers check.
    EXPECT_EQ(r.Estado, 200) << r.Cuerpo;
    esperarFin(*motor);
    const auto e = motor->estado();
    return e.Reporte ? e.Reporte->Corrida : "";
  }
};

TEST_F(ApiOnce, Iniciar) {
  struct Caso {
    const char* nombre;
    // Gets the fixture because some cases close the program, mark the network busy or replace the
    // engine, besides giving the body.
    std::function<json(ApiOnce&)> preparar;  // deja el entorno listo y da el cuerpo
    int estado;
    const char* error;
  };
  // Builds a preparation that alters a single key of the valid body, so the expected error can
  // come from that key alone.
  const auto cambiar = [](const char* clave, json valor) {
    return [clave, valor](ApiOnce&) {
      json c = inicio();
      c[clave] = valor;
      return c;
    };
  };
  const Caso casos[] = {
      {"sin consentimiento", cambiar("consentimiento", false), 400,
       "Confirme que desea abrir una ventana de medición privada."},
      {"sesión mal formada", cambiar("sesion", "xyz"), 400,
       "Código de sesión no válido; debe estar vacío o tener 24 caracteres hexadecimales."},
      {"enlace desconocido", cambiar("enlace", "fibra"), 400, "Declare el enlace con una opción válida."},
      {"clave desconocida", cambiar("otra", 1), 400, "JSON con forma o claves no permitidas"},
      {"programa cerrándose",
       [](ApiOnce& f) {
         f.cerrando = true;
         return inicio();
       },
       409, "Termine la medición en curso antes de abrir otra ventana."},
      {"corrida de red activa",
       [](ApiOnce& f) {
         f.redOcupada = true;
         return inicio();
       },
       409, "Termine la medición en curso antes de abrir otra ventana."},
      {"sin soporte",
       [](ApiOnce& f) {
         // The replacement happens while the argument of iniciar is evaluated, before *motor is
         // read, so the request reaches the new engine.
         f.motor = f.nuevoMotor(false);
         return inicio();
       },
       501, "La medición de ingreso no está disponible en este equipo. A este equipo le falta la pantalla."},
      {"corrida anterior sin informe guardado", cambiar("corrida_anterior", prueba::kCorrida), 409,
       "La corrida cambió; actualice el estado antes de volver a medir."},
      {"correcto", [](ApiOnce&) { return inicio(); }, 200, nullptr},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    ApiOnce& f = *this;
    // Undoes what an earlier case may have set. It has to come before preparar, which sets the
    // flags for its own case.
    cerrando = redOcupada = false;
    motor = nuevoMotor(true);
    // Holds an accepted run in progress until ocupado() has been checked below; otherwise it could
    // finish first and look like a refusal.
    seguir.lock();
    const Respuesta r = iniciar(c.preparar(f));
    EXPECT_EQ(r.Estado, c.estado);
    EXPECT_EQ(r.cabecera("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(json::parse(r.Cuerpo), (c.error ? json{{"error", c.error}} : json{{"ok", true}}));
    // The engine must be busy exactly when the start was accepted, so a refused request has not
    // launched a run.
    EXPECT_EQ(motor->ocupado(), c.error == nullptr);
    seguir.unlock();
    esperarFin(*motor);
  }
  // Depends on the accepted case being the last of the table: each case gets a new engine, and
  // this one keeps the report of that run.
  EXPECT_EQ(iniciar(inicio(), *motor).Estado, 409) << "ya hay un informe: la corrida anterior vacía no vale";
  // The body is valid JSON, so the 415 comes from the declared content type.
  const Respuesta sinJSON = iniciar(peticion(inicio().dump(), "text/plain"), *motor);
  EXPECT_EQ(sinJSON.Estado, 415);
}

TEST_F(ApiOnce, SegundoInicioSoloConLaCorridaVisible) {
  const std::string primera = medir();
  ASSERT_FALSE(primera.empty());
  // Durante una corrida, otro inicio no la toca.
  seguir.lock();
  const Respuesta r = iniciar(inicio(primera));
  ASSERT_EQ(r.Estado, 200) << r.Cuerpo;
  // Carries the same previous run that was just accepted, and the answer is the one for a run in
  // progress, not the one for a changed run.
  const Respuesta otra = iniciar(inicio(primera));
  EXPECT_EQ(otra.Estado, 409);
  EXPECT_EQ(json::parse(otra.Cuerpo)["error"], "Termine la medición en curso antes de abrir otra ventana.");
  EXPECT_TRUE(motor->ocupado());
  seguir.unlock();
  esperarFin(*motor);
  const std::string segunda = motor->estado().Reporte->Corrida;
  EXPECT_NE(segunda, primera);
  // Once the second report is stored, both the empty value and the first run are out of date. Only
  // the run now visible would allow a new start.
  for (const std::string& vieja : {std::string(), primera}) {
    SCOPED_TRACE("corrida_anterior \"" + vieja + "\"");
    const Respuesta e = iniciar(inicio(vieja));
    EXPECT_EQ(e.Estado, 409);
    EXPECT_EQ(json::parse(e.Cuerpo)["error"],
              "La corrida cambió; actualice el estado antes de volver a medir.");
    // A refused start must keep the stored report, unlike an accepted one, which withdraws it.
    EXPECT_EQ(motor->estado().Reporte->Corrida, segunda);
  }
}

TEST_F(ApiOnce, Exportar) {
  const std::string corrida = medir();
  ASSERT_FALSE(corrida.empty());
  struct Caso {
    const char* nombre;
    json cuerpo;
    int estado;
    const char* error;
  };
  // An empty run code is refused with 400, as missing consent is, while a well-formed code of
  // another run gives 409. Key names are matched with their exact case, so "Corrida" fails in the
  // strict reader.
  const Caso casos[] = {
      {"sin consentimiento",
       {{"corrida", corrida}, {"consentimiento", false}},
       400,
       "Autorice la exportación del resultado de esta corrida."},
      {"corrida mal formada",
       {{"corrida", ""}, {"consentimiento", true}},
       400,
       "Autorice la exportación del resultado de esta corrida."},
      {"otra corrida",
       {{"corrida", "fedcba9876543210fedcba98"}, {"consentimiento", true}},
       409,
       "No hay un reporte consentido de esa corrida; actualice el estado."},
      {"clave con mayúscula",
       {{"Corrida", corrida}, {"consentimiento", true}},
       400,
       "JSON con forma o claves no permitidas"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    const Respuesta r = exportar(c.cuerpo);
    EXPECT_EQ(r.Estado, c.estado);
    EXPECT_EQ(json::parse(r.Cuerpo), (json{{"error", c.error}}));
    // A refusal must not carry the header that makes a browser save the answer as a file.
    EXPECT_TRUE(r.cabecera("Content-Disposition").empty());
  }
  const Respuesta r = exportar({{"corrida", corrida}, {"consentimiento", true}});
  ASSERT_EQ(r.Estado, 200) << r.Cuerpo;
  const ReporteVistasV21 guardado = *motor->estado().Reporte;
  // The body is the stored report written by the usual writer plus a line break, compared byte by
  // byte.
  EXPECT_EQ(r.Cuerpo, reporteVistasJSON(guardado) + "\n");
  EXPECT_EQ(r.cabecera("Content-Disposition"),
            "attachment; filename=quelmar_ingreso_" + guardado.Sesion + "_" + corrida + ".json");
  // Durante una corrida no hay informe que exportar.
  seguir.lock();
  // The stored report makes its run code necessary here; an empty previous run would be refused
  // and nothing would be in progress.
  ASSERT_EQ(iniciar(inicio(corrida)).Estado, 200);
  // The same request that gave 200 above now gives 409, because the accepted start has withdrawn
  // the report.
  EXPECT_EQ(exportar({{"corrida", corrida}, {"consentimiento", true}}).Estado, 409);
  seguir.unlock();
  esperarFin(*motor);
}

}  // namespace
}  // namespace trovak
