/*
 * Matches browser answers to the orders that asked for them and passes events on. Sending stores a
 * callback under a fresh id, and processing a message with that id removes the callback and runs
 * it. The blocking call is built on the same two steps: it receives messages itself and processes
 * each one until its own callback has filled in the result. Nothing is locked, so all of this must
 * happen on one thread.
 */
#include "sesion.h"

namespace trovak::browser22::cdp {

std::optional<std::uint64_t> Sesion::enviar(std::string_view metodo, Json params, std::string_view sesion,
                                            AlResponder alResponder) {
  const std::uint64_t id = ++ultimoId_;
  Json orden = {{"id", id}, {"method", metodo}, {"params", std::move(params)}};
  if (!sesion.empty()) orden["sessionId"] = sesion;
  if (!transporte_.enviar(orden.dump())) {
    cerrada_ = true;
    return std::nullopt;
  }
  // Registering after the write is enough, because answers are processed on this same thread. An
  // order without a callback leaves no entry, and its answer is discarded.
  if (alResponder) esperando_.emplace(id, std::move(alResponder));
  return id;
}

Respuesta Sesion::llamar(std::string_view metodo, Json params, std::string_view sesion,
                         std::chrono::milliseconds plazo) {
  std::optional<Respuesta> obtenida;
  const auto id =
      enviar(metodo, std::move(params), sesion, [&obtenida](const Respuesta& r) { obtenida = r; });
  if (!id) return {false, {}, "no se pudo escribir al navegador"};
  const auto hasta = std::chrono::steady_clock::now() + plazo;
  // Other callbacks and events can run inside this wait, since every message received goes through
  // procesar.
  while (!obtenida) {
    const auto resta =
        std::chrono::duration_cast<std::chrono::milliseconds>(hasta - std::chrono::steady_clock::now());
    Recepcion r = resta.count() > 0 ? transporte_.recibir(resta) : Recepcion{Recepcion::Estado::plazo, {}};
    if (r.estado == Recepcion::Estado::mensaje) {
      procesar(r.texto);
      continue;
    }
    // The callback writes to a local variable; left in the map, a late answer would write to it
    // after this function returned.
    esperando_.erase(*id);
    if (r.estado == Recepcion::Estado::fin) {
      cerrada_ = true;
      return {false, {}, "el navegador cerró la conexión"};
    }
    return {false, {}, "el navegador no respondió a tiempo"};
  }
  return *obtenida;
}

bool Sesion::recibirUno(std::chrono::milliseconds plazo) {
  Recepcion r = transporte_.recibir(plazo);
  if (r.estado == Recepcion::Estado::fin) cerrada_ = true;
  if (r.estado != Recepcion::Estado::mensaje) return false;
  procesar(r.texto);
  return true;
}

void Sesion::procesar(std::string_view mensaje) {
  // With exceptions turned off, invalid JSON comes back as a discarded value.
  Json m = Json::parse(mensaje, nullptr, false);
  if (m.is_discarded() || !m.is_object()) return;
  if (const auto id = m.find("id"); id != m.end()) {
    if (!id->is_number_unsigned()) return;
    const auto it = esperando_.find(id->get<std::uint64_t>());
    if (it == esperando_.end()) return;
    // Taken out of the map before it runs, because the callback may send new orders and change the
    // map.
    AlResponder f = std::move(it->second);
    esperando_.erase(it);
    Respuesta r;
    if (const auto res = m.find("result"); res != m.end()) {
      r.ok = true;
      r.resultado = *res;
    } else {
      const auto e = m.find("error");
      // An error with a text message gives that text, an error object without one gives the
      // general text, and no error object leaves this one.
      r.error = "respuesta sin resultado";
      if (e != m.end() && e->is_object()) {
        const auto texto = e->find("message");
        r.error = texto != e->end() && texto->is_string() ? texto->get<std::string>() : "error del navegador";
      }
    }
    f(r);
    return;
  }
  const auto metodo = m.find("method");
  if (metodo == m.end() || !metodo->is_string() || !alSuceso_) return;
  const auto params = m.find("params");
  const auto sesion = m.find("sessionId");
  alSuceso_(metodo->get<std::string>(), params != m.end() && params->is_object() ? *params : Json::object(),
            sesion != m.end() && sesion->is_string() ? sesion->get<std::string>() : std::string());
}

}  // namespace trovak::browser22::cdp
