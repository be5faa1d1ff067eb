#include "app/app.h"

#include "analisis/diagnostico.h"
#include "app/api_ingreso.h"
#include "app/api_red.h"
#include "app/enrutador.h"
#include "app/guardia.h"
#include "app/rutas.h"
#include "comun/registro.h"
#include "plataforma/memoria.h"

namespace trovak {

namespace {

// El motor de red entrega cada copia del informe con el diagnóstico de sus ciclos.
AjustesMotor conDiagnostico(AjustesMotor a) {
  if (!a.Diagnosticar) a.Diagnosticar = diagnosticarV2;
  return a;
}

}  // namespace

App::App(AjustesApp a)
    : ajustes(std::move(a)),
      ultimaVisita(ajustes.Reloj() + kGraciaInicial),
      v2(conDiagnostico(ajustes.Red)),
      once(ajustes.Ingreso) {
  // La aplicación vive horas contestando estados de cientos de KB desde hilos distintos: el
  // montón se acota antes de que existan los hilos del servidor y de las corridas.
  plataforma::acotarMemoria();
}

// The deferred stop uses the engines, and they are declared after its thread, so they would be
// destroyed first. Joining here keeps them alive until it ends.
App::~App() { esperarTareas(); }

std::unique_ptr<App> nuevaApp(AjustesApp ajustes) { return std::make_unique<App>(std::move(ajustes)); }

void App::esperarTareas() {
  std::jthread t;
  {
    Cerrojo l(tareasMu);
    t = std::move(tareaSalir);
  }
  if (t.joinable()) t.join();
}

Servicio App::rutas() {
  auto enrutador = std::make_shared<const Enrutador>(tablaRutas(*this));
  Guardia guardia(puerto, token, codigos);
  Servicio s;
  s.LimiteCuerpo = [guardia, enrutador](const Peticion& p) -> std::size_t {
    return guardia.revisar(p) == Acceso::admitido ? enrutador->limiteCuerpo(p) : 0;
  };
  s.Pesada = [guardia, enrutador](const Peticion& p) {
    return guardia.revisar(p) == Acceso::admitido && enrutador->pesada(p);
  };
  // Las negativas de la guardia y los textos fijos (la página, la identificación).
  s.Inmediata = [guardia](const Peticion& p) {
    return guardia.revisar(p) != Acceso::admitido || p.Ruta == "/" || p.Ruta == "/api/hola";
  };
  s.Atender = proteger(
      guardia, [this] { registrarVisita(); },
      [enrutador](const Peticion& p) { return enrutador->atender(p); });
  return s;
}

void App::registrarVisita() {
  const Instante ahora = ajustes.Reloj();
  Cerrojo l(mu);
  ultimaVisita = ahora;
}

App::Instante App::leerUltimaVisita() const {
  Cerrojo l(mu);
  return ultimaVisita;
}

// While the last visit lies in the future the difference is negative, so the initial grace period
// counts as activity.
bool App::inactivo() const { return ajustes.Reloj() - leerUltimaVisita() > kLimiteInactividad; }

void App::vigilante() {
  while (!salir.esperarPor(ajustes.PeriodoVigilante)) {
    if (revisarInactividad()) return;
  }
}

bool App::revisarInactividad() {
  if (!ciclo.decidirCierrePorInactividad([this] { return inactivo(); })) return false;
  registrar("ventana cerrada; saliendo");
  terminar();
  return true;
}

void App::terminar() {
  ciclo.marcarCierre();
  // Una medición de ingreso nunca se corta: se espera a que termine sola.
  esperarIngreso();
  std::call_once(saliendo, [this] {
    detenerRed();
    salir.cerrar();
  });
}

Respuesta App::apiSalir(const Peticion&) {
  if (!ciclo.pedirSalida()) {
    return errorJSON(
        409,
        "Cierre primero la ventana privada de ingreso. La herramienta no cerrará su sesión a la fuerza.");
  }
  {
    // La parada espera un momento para que la respuesta llegue a la página.
    Cerrojo l(tareasMu);
    if (!tareaSalir.joinable()) {
      tareaSalir = std::jthread([this] {
        std::this_thread::sleep_for(ajustes.DemoraSalir);
        terminar();
      });
    }
  }
  return confirmacionJSON();
}

// The trovak:: prefix is needed: without it the name would resolve to this member.
Respuesta App::apiV2Estado(const Peticion& p) { return trovak::apiV2Estado(v2, p); }

Respuesta App::apiInicioRedExclusivo(const LeerCuerpo<PeticionInicio>& leer) {
  return trovak::apiInicioRedExclusivo(ciclo, v2, leer);
}

Respuesta App::apiV2Detener(const PeticionDetener& cuerpo) { return trovak::apiV2Detener(v2, cuerpo); }

Respuesta App::apiV2Exportar(const PeticionExportar& cuerpo) { return trovak::apiV2Exportar(v2, cuerpo); }

Respuesta App::apiOnceEstado(const Peticion& p) { return trovak::apiOnceEstado(once, p); }

Respuesta App::apiOnceIniciar(const PeticionInicioIngreso& cuerpo) {
  return trovak::apiOnceIniciar(ciclo, once, cuerpo);
}

Respuesta App::apiOnceExportar(const PeticionExportarIngreso& cuerpo) {
  return trovak::apiOnceExportar(ciclo, once, cuerpo);
}

}  // namespace trovak
