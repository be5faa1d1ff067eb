/*
 * Drives one measurement from the start button to the export, reacting to calls from the window
 * and the browser. Starting opens the view, begins the recording and goes to the landing address;
 * from then on navigation calls maintain the current document, and request calls are classified
 * through Routes and handed to the recorder. Ticks enforce the time limit and ask for a
 * performance sample once the page is quiet. That answer arrives through a callback, so it is
 * checked against a navigation serial and an activity version before it is used. Once the recorder
 * is no longer active, browser calls are ignored and only saving or closing remains.
 */
#include "piloto.h"

#include <exception>
#include <stdexcept>
#include <utility>

#include "textos.h"

namespace trovak::browser22 {

std::string Navegador::textoError() const { return std::string(textos::kErrVista); }

PilotForm::PilotForm(Recorder recorder, Pantalla& pantalla, Navegador& navegador, Reloj& reloj)
    : recorder_(std::move(recorder)), pantalla_(pantalla), navegador_(navegador), reloj_(reloj) {}

void PilotForm::Preparar() {
  pantalla_.mostrarPaso(textos::kPasoInicial);
  pantalla_.mostrarContador(textos::kContadorInicial);
  pantalla_.habilitar(Boton::start, true);
  pantalla_.habilitar(Boton::stop, false);
  pantalla_.habilitar(Boton::exportar, false);
  pantalla_.habilitar(Boton::close, true);
}

std::int64_t PilotForm::Now() { return recorder_.Begun() ? reloj_.ms() - inicioReloj_ : 0; }

// Restarts the quiet period. The version also lets alMuestrear notice activity that happened
// between asking for a sample and receiving it.
void PilotForm::Activity() {
  lastActivity_ = Now();
  ++activityVersion_;
}

void PilotForm::InitializeAndStart() {
  if (estado_ != Estado::listo || closing_) return;
  estado_ = Estado::abriendo;
  pantalla_.habilitar(Boton::start, false);
  pantalla_.mostrarPaso(textos::kAbriendo);
  try {
    if (!navegador_.abrir()) throw std::runtime_error("vista privada no disponible");
    // Tested again after abrir, so that a window closed in the meantime does not begin a
    // recording.
    if (closing_) return;
    const Tiempo inicio = reloj_.utc();
    // Must be set before Begin: as soon as Begun() is true, Now() subtracts this value from the
    // clock.
    inicioReloj_ = reloj_.ms();
    recorder_.Begin(inicio);
    Activity();
    estado_ = Estado::midiendo;
    pantalla_.habilitar(Boton::stop, true);
    pantalla_.iniciarTemporizador();
    pantalla_.mostrarPaso(textos::kMidiendo);
    navegador_.navegar(Routes::Landing());
  } catch (const std::exception&) {
    if (closing_) return;
    // Once the recording has begun, a failure ends it like any other stop and export stays
    // available. Before that there is nothing to export, so the result code becomes 2 and the
    // buttons stay disabled.
    if (recorder_.Begun()) {
      Finish(false, textos::kMotivoApertura);
      return;
    }
    resultCode_ = 2;
    estado_ = Estado::fallido;
    pantalla_.mostrarPaso(navegador_.textoError());
    pantalla_.habilitar(Boton::start, false);
    pantalla_.habilitar(Boton::stop, false);
    pantalla_.habilitar(Boton::exportar, false);
  }
}

void PilotForm::Stop() {
  if (registrando()) Finish(false, textos::kMotivoOperador);
}

void PilotForm::Finish(bool expired, std::string_view motivo) {
  if (!recorder_.Active()) return;
  const std::int64_t ahora = Now();
  // A page that loaded but was not sampled is counted as omitted; one still loading is not.
  if (current_ && current_->Completed && !current_->Sampled) recorder_.OmitNav();
  recorder_.Finish(ahora, expired);
  estado_ = Estado::terminado;
  pantalla_.pararTemporizador();
  pantalla_.habilitar(Boton::stop, false);
  pantalla_.habilitar(Boton::exportar, true);
  std::string paso;
  paso.append(textos::kPasoFinal).append(motivo).append(textos::kPasoFinalCola);
  pantalla_.mostrarPaso(paso);
  pantalla_.mostrarContador(textos::kContadorFinal);
}

void PilotForm::AuthorizeAndClose() {
  if (closing_ || preguntando_ || !recorder_.Begun() || recorder_.Active()) return;
  preguntando_ = true;
  pantalla_.preguntarGuardar();
}

void PilotForm::respuestaGuardar(bool si) {
  preguntando_ = false;
  // The conditions are tested again because the answer comes later than the question. After a "no"
  // the window stays open and the question can be asked again.
  if (!si || closing_ || !recorder_.Begun() || recorder_.Active()) return;
  authorizedJson_ = recorder_.Export(Now());
  if (!authorizedJson_) resultCode_ = 2;
  Close();
}

void PilotForm::Close() {
  if (closing_) return;
  // Set before anything else, so a nested call to Close returns at once and registrando() turns
  // false for later browser calls.
  closing_ = true;
  pantalla_.pararTemporizador();
  if (recorder_.Active()) recorder_.Finish(Now(), false);
  estado_ = Estado::cerrado;
  pantalla_.cerrarVentana();
}

void PilotForm::errorInterno() {
  resultCode_ = 2;
  // Dropped so that an internal error leaves no authorized export behind.
  authorizedJson_.reset();
  Close();
}

void PilotForm::procesoFallido() {
  if (registrando()) Finish(false, textos::kMotivoNavegador);
}

void PilotForm::Tick() {
  if (!registrando()) return;
  const std::int64_t ahora = Now();
  pantalla_.mostrarContador(std::string(textos::kContadorMidiendo) + std::to_string(ahora / 1000) +
                            std::string(textos::kSegundos));
  if (ahora >= kLimiteMs) {
    Finish(true, textos::kMotivoLimite);
    return;
  }
  if (sampling_ || !current_ || !current_->Completed || current_->Sampled) return;
  // With the last activity at 5000 ms, a tick at 6990 does nothing (1990 ms of quiet), while one
  // at 7340 can sample (2340 ms), provided no request is pending.
  if (ahora - lastActivity_ < kQuietudMs || recorder_.PendingCount() > 0) return;
  // Without a route there is nothing to file the sample under; marking it as sampled keeps later
  // ticks from counting the omission again.
  if (!current_->Ruta) {
    current_->Sampled = true;
    recorder_.OmitNav();
    return;
  }
  tomarMuestra();
}

void PilotForm::tomarMuestra() {
  // Raised before the call, so a callback that runs immediately can still lower it.
  sampling_ = true;
  const std::uint64_t serie = current_->Serie;
  const std::uint64_t version = activityVersion_;
  navegador_.evaluarRendimiento([this, serie, version](std::optional<std::string> resultado) {
    alMuestrear(serie, version, std::move(resultado));
  });
}

void PilotForm::alMuestrear(std::uint64_t serie, std::uint64_t version,
                            std::optional<std::string> resultado) {
  sampling_ = false;
  // An answer for an earlier document is discarded; sampling_ is already lowered, so the new
  // document can be sampled.
  if (!registrando() || !current_ || current_->Serie != serie) return;
  if (!resultado) {
    current_->Sampled = true;
    recorder_.OmitNav();
    if (current_->Home) Finish(false, textos::kMotivoSinGuion);
    return;
  }
  const std::int64_t ahora = Now();
  // The page became active again while the script ran. Sampled stays false, so a later tick
  // repeats the attempt.
  if (version != activityVersion_ || recorder_.PendingCount() > 0 || ahora - lastActivity_ < kQuietudMs)
    return;
  if (ahora >= kLimiteMs) {
    Finish(true, textos::kMotivoLimiteMuestra);
    return;
  }
  current_->Sampled = true;
  recorder_.Perf(current_->Ruta, current_->Started, ahora, *resultado);
  if (current_->Home) Finish(false, textos::kMotivoPausa);
}

void PilotForm::navegacionIniciada(std::uint64_t id, std::string_view direccion) {
  if (!registrando() || !Routes::InScope(direccion)) return;
  Activity();
  auto ruta = Routes::Document(direccion, recorder_.LoginObserved());
  // Another call with the same id keeps Started and Serie and replaces only the route, so time
  // still counts from the first address. A new id first counts a loaded but unsampled predecessor
  // as omitted.
  if (!current_ || current_->ID != id) {
    if (current_ && current_->Completed && !current_->Sampled) recorder_.OmitNav();
    current_ = Nav{};
    current_->ID = id;
    current_->Started = Now();
    current_->Serie = ++series_;
  }
  current_->Ruta = ruta;
  recorder_.NewDocument(ruta);
}

void PilotForm::navegacionCompletada(std::uint64_t id, bool exito, int httpStatus) {
  if (!registrando()) return;
  Activity();
  if (!current_ || current_->ID != id) return;
  current_->Completed = exito;
  if (!exito) {
    recorder_.OmitNav();
    current_->Sampled = true;
    return;
  }
  const auto& vista = current_->Ruta ? current_->Ruta->View : std::nullopt;
  // Home ends the run once its sample is resolved. A bare index.php before the login has the view
  // "desconocida", so it does not qualify.
  current_->Home =
      recorder_.LoginObserved() && httpStatus < 400 && vista && (*vista == "inicio" || *vista == "dashboard");
}

void PilotForm::peticion(std::string_view direccion, std::string_view metodo, ClaseRecurso clase) {
  if (!registrando() || !Routes::InScope(direccion)) return;
  Activity();
  try {
    const std::string m = Routes::Method(metodo);
    const auto ruta = Routes::Classify(direccion, m, recorder_.LoginObserved());
    if (!ruta) {
      // Unclassified resources of other kinds are not counted as omissions, although they have
      // already restarted the quiet period.
      if (clase != ClaseRecurso::otro) recorder_.OmitRequest();
      return;
    }
    // The browser's class must agree with the route's kind: a script request to login.php, which
    // is a "main_frame" route, is passed on as not recordable.
    const bool registrable = (clase == ClaseRecurso::documento && ruta->Kind == "main_frame") ||
                             (clase == ClaseRecurso::script && ruta->Kind == "xmlhttprequest");
    recorder_.Request(ruta, m, Now(), registrable);
  } catch (const std::exception&) {
    recorder_.OmitRequest();
  }
  if (recorder_.Overflowed()) {
    Finish(false, textos::kMotivoLimiteRegistro);
  } else if (recorder_.RepeatedLogin()) {
    Finish(false, textos::kMotivoSegundoIngreso);
  }
}

void PilotForm::respuesta(std::string_view direccion, std::string_view metodo, int httpStatus) {
  if (!registrando() || !Routes::InScope(direccion)) return;
  Activity();
  try {
    const std::string m = Routes::Method(metodo);
    recorder_.Response(Routes::Classify(direccion, m, recorder_.LoginObserved()), m, Now(), httpStatus);
  } catch (const std::exception&) {
    recorder_.OmitRequest();
  }
}

void PilotForm::fallo(std::string_view direccion, std::string_view metodo) {
  if (!registrando() || !Routes::InScope(direccion)) return;
  Activity();
  try {
    const std::string m = Routes::Method(metodo);
    recorder_.Failure(Routes::Classify(direccion, m, recorder_.LoginObserved()), m, Now());
  } catch (const std::exception&) {
    recorder_.OmitRequest();
  }
}

}  // namespace trovak::browser22
