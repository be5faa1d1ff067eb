/*
 * Opens a private browser process and connects its messages to the engine and the pilot. The
 * opening sequence prepares the folders, starts the process and readies the engine on the calling
 * thread; only then does a reader thread take over receiving. That thread does not touch the
 * engine: it queues texts in a shared mailbox and posts a task to the window loop, where they are
 * processed in order. Destruction must run on the window thread, because it detaches the mailbox
 * from its owner before it stops the reader and ends the process.
 */
#include "navegador_cdp.h"

#include <filesystem>
#include <map>
#include <stdexcept>
#include <string_view>

#include "lanzamiento.h"
#include "trovak/configuracion.h"

namespace trovak {
std::string_view guionRendimiento();
std::string_view guionInicioDocumento();
}  // namespace trovak

namespace trovak::browser22::cdp {

using namespace std::chrono_literals;

// Pasa los sucesos del motor a PilotForm; un error que escapa termina la ventana con código 2.
class NavegadorCDP::OyentePiloto : public Oyente {
 public:
  explicit OyentePiloto(PilotForm*& piloto) : piloto_(piloto) {}
  void navegacionIniciada(std::uint64_t id, std::string_view d) override {
    con([&](PilotForm& p) { p.navegacionIniciada(id, d); });
  }
  void navegacionCompletada(std::uint64_t id, bool exito, int estado) override {
    con([&](PilotForm& p) { p.navegacionCompletada(id, exito, estado); });
  }
  void peticion(std::string_view d, std::string_view m, ClaseRecurso c) override {
    con([&](PilotForm& p) { p.peticion(d, m, c); });
  }
  void respuesta(std::string_view d, std::string_view m, int estado) override {
    con([&](PilotForm& p) { p.respuesta(d, m, estado); });
  }
  void fallo(std::string_view d, std::string_view m) override {
    con([&](PilotForm& p) { p.fallo(d, m); });
  }
  void procesoFallido() override {
    con([](PilotForm& p) { p.procesoFallido(); });
  }

 private:
  // Common path for the engine's events: without a connected pilot the event is dropped, and an
  // exception is turned into errorInterno here, so it does not unwind into the engine.
  template <class F>
  void con(F&& f) {
    if (piloto_ == nullptr) return;
    try {
      f(*piloto_);
    } catch (...) {
      piloto_->errorInterno();
    }
  }
  // Refers to the owner's pointer instead of copying it: the listener is built in the constructor,
  // before conectar sets the pilot.
  PilotForm*& piloto_;
};

// Mensajes recibidos por el hilo lector que esperan al hilo de la ventana.
struct NavegadorCDP::Buzon {
  std::mutex mu;
  std::deque<std::string> mensajes;  // bajo mu
  bool fin = false;                  // bajo mu: el tubo se cerró
  bool programado = false;           // bajo mu: ya hay un reparto pendiente en el bucle
  NavegadorCDP* dueno = nullptr;     // solo desde el hilo de la ventana
};

NavegadorCDP::NavegadorCDP(AjustesNavegadorCDP ajustes, std::unique_ptr<Lanzador> lanzador)
    : ajustes_(std::move(ajustes)),
      lanzador_(std::move(lanzador)),
      oyente_(std::make_unique<OyentePiloto>(piloto_)) {}

NavegadorCDP::~NavegadorCDP() {
  // The timer's function captures this, so it is cancelled before anything it uses goes away.
  if (temporizador_ != 0) ajustes_.bucle->cancelar(temporizador_);
  // A task already posted to the loop keeps the mailbox alive, finds no owner and does nothing.
  if (buzon_) buzon_->dueno = nullptr;
  cerrarNavegador();
}

void NavegadorCDP::cerrarNavegador() {
  if (motor_) motor_->cerrar();
  if (lector_.joinable()) {
    // Browser.close cierra el tubo en menos de 100 ms; si no, se deja de leer a los 3 s.
    for (int i = 0; i < 300; ++i) {
      {
        std::lock_guard<std::mutex> l(buzon_->mu);
        if (buzon_->fin) break;
      }
      std::this_thread::sleep_for(10ms);
    }
    // The reader looks at this flag between receptions, each limited to 200 ms, so the join waits
    // for about that long at most.
    parar_ = true;
    lector_.join();
  }
  // Also needed when abrir failed halfway: the process may be running although no reader was
  // started.
  if (lanzador_) lanzador_->terminar(2s);
}

bool NavegadorCDP::abrir() {
  // motor_ stays set even if preparar fails, so after that point another call returns false.
  if (!ajustes_.perfilListo || motor_ || ajustes_.bucle == nullptr) return false;
  std::error_code ec;
  for (const auto& carpeta : carpetasPerfil(ajustes_.perfil)) {
    std::filesystem::create_directories(carpeta, ec);
    // This call overwrites ec, but it fails in turn on a folder that does not exist, so the check
    // below also notices a folder that was not created.
    std::filesystem::permissions(carpeta, std::filesystem::perms::owner_all, ec);
    if (ec) return false;
  }
  AjustesLanzamiento lanzamiento{ajustes_.ejecutable, ajustes_.perfil, std::string(config::hostERP),
                                 ajustes_.sinCajaDeArena, ajustes_.edge};
  transporte_ = lanzador_->arrancar(ajustes_.ejecutable, argumentosNavegador(lanzamiento),
                                    entornoNavegador(ajustes_.entorno, ajustes_.perfil));
  if (!transporte_) return false;
  sesion_ = std::make_unique<Sesion>(*transporte_);
  AjustesMotor motor{"https://" + std::string(config::hostERP), std::string(guionRendimiento()),
                     std::string(guionInicioDocumento())};
  motor_ = std::make_unique<Motor>(*sesion_, *oyente_, std::move(motor), ajustes_.controlador);
  // Must finish before the reader starts, because the transport admits a single receiver at a
  // time.
  if (!motor_->preparar(ajustes_.plazoArranque)) return false;

  buzon_ = std::make_shared<Buzon>();
  buzon_->dueno = this;
  lector_ = std::thread(&NavegadorCDP::leer, this);
  temporizador_ = ajustes_.bucle->cada(std::chrono::milliseconds(PilotForm::kPeriodoMs), [this] {
    if (motor_) motor_->seguirVentana();
  });
  return true;
}

void NavegadorCDP::leer() {
  while (!parar_) {
    Recepcion r = transporte_->recibir(200ms);
    if (r.estado == Recepcion::Estado::plazo) continue;
    bool avisar = false;
    {
      std::lock_guard<std::mutex> l(buzon_->mu);
      if (r.estado == Recepcion::Estado::mensaje)
        buzon_->mensajes.push_back(std::move(r.texto));
      else
        buzon_->fin = true;
      // One pending task is enough: if three messages arrive before the loop gets to run, the
      // first posts the task and repartir takes all three.
      avisar = !buzon_->programado;
      buzon_->programado = true;
    }
    if (avisar) {
      // Captures the mailbox and not this, since the task may run after the object is gone.
      ajustes_.bucle->enHiloVentana([b = buzon_] {
        if (b->dueno != nullptr) b->dueno->repartir();
      });
    }
    if (r.estado == Recepcion::Estado::fin) return;
  }
}

void NavegadorCDP::repartir() {
  std::deque<std::string> mensajes;
  bool fin = false;
  {
    std::lock_guard<std::mutex> l(buzon_->mu);
    // Swapping keeps the lock short, so the reader can go on queuing while these messages are
    // processed. Clearing programado under the same lock means that a later message posts a new
    // task.
    mensajes.swap(buzon_->mensajes);
    fin = buzon_->fin;
    buzon_->programado = false;
  }
  for (const auto& m : mensajes) {
    if (buzon_->dueno == nullptr) return;
    try {
      sesion_->procesar(m);
    } catch (...) {
      if (piloto_ != nullptr) piloto_->errorInterno();
      return;
    }
  }
  // The end is reported after the queued messages, so whatever the browser wrote before closing is
  // handled first.
  if (fin && motor_) motor_->finTransporte();
}

void NavegadorCDP::navegar(const std::string& direccion) {
  if (!motor_) throw std::runtime_error("sin navegador");
  motor_->navegar(direccion);
}

// Without an engine the callback still gets its answer, nullopt, at once; navegar throws in the
// same case.
void NavegadorCDP::evaluarRendimiento(std::function<void(std::optional<std::string>)> alTerminar) {
  if (!motor_) {
    alTerminar(std::nullopt);
    return;
  }
  motor_->evaluarRendimiento(std::move(alTerminar));
}

}  // namespace trovak::browser22::cdp
