/*
 * Moves a connection between phases held in the variant fase_ and answers queries by probing it,
 * so phase data such as the turn disappears with its phase. candidata ranks connections that can
 * give up their place.
 */
#include "app/estado_sesion.h"

namespace trovak {

bool EstadoSesion::conTurno() const {
  if (const auto* l = std::get_if<Leyendo>(&fase_)) return l->turno.has_value();
  if (const auto* a = std::get_if<Atendiendo>(&fase_)) return a->turno.has_value();
  return false;
}

bool EstadoSesion::mantener() const {
  const auto* e = std::get_if<Escribiendo>(&fase_);
  return e && e->tras == Tras::otraPeticion;
}

bool EstadoSesion::cortada() const {
  const auto* a = std::get_if<Atendiendo>(&fase_);
  return a && a->cortada;
}

void EstadoSesion::empezarPeticion(Reloj::time_point primerByte) {
  fase_ = Cabeceras{};
  inicioPeticion_ = primerByte;
}

void EstadoSesion::atender(Reloj::time_point ahora) {
  std::optional<TurnoPesada> turno;
  // The turn must be moved out first: cambiar overwrites fase_, and a turn still inside Leyendo
  // would be given back.
  if (auto* l = std::get_if<Leyendo>(&fase_)) turno = std::move(l->turno);
  cambiar(Atendiendo{std::move(turno)}, ahora);
}

bool EstadoSesion::cerrar() {
  if (es<Cerrada>()) return false;
  fase_ = Cerrada{};
  return true;
}

std::optional<std::pair<int, EstadoSesion::Reloj::time_point>> EstadoSesion::candidata(
    Reloj::time_point ahora, Reloj::duration sinAvance) const {
  if (liberada_) return std::nullopt;
  const bool quieta = ahora - desde_ >= sinAvance;
  if (es<Descartando>()) return std::pair{0, desde_};
  if (es<Escribiendo>()) {
    if (quieta) return std::pair{mantener() ? 1 : 0, desde_};
    return std::nullopt;
  }
  // Age runs from the first byte, so moving from headers to body does not reset it. With sinAvance
  // at 1000 ms, a request begun 1200 ms ago gets 2; one begun 300 ms ago gets 5.
  if (es<Cabeceras>() || es<Leyendo>())
    return std::pair{ahora - inicioPeticion_ >= sinAvance ? 2 : 5, inicioPeticion_};
  if (es<EnTurno>()) return std::pair{quieta ? 3 : 5, desde_};
  if (es<Esperando>()) return std::pair{quieta ? 4 : 5, desde_};
  return std::nullopt;  // atendiendo o cerrada
}

}  // namespace trovak
