// Estado de una conexión del servidor: en qué fase está, desde cuándo y lo que solo vale en
// esa fase (el turno de petición pesada, que el manejador tiene la petición, qué sigue a la
// respuesta). Se cambia con las transiciones de abajo; una combinación sin sentido, como un
// turno en una conexión que escribe o un manejador en una que lee, no se puede escribir.
#pragma once

#include <chrono>
#include <optional>
#include <utility>
#include <variant>

#include "app/turnos_pesadas.h"

namespace trovak {

class EstadoSesion {
 public:
  using Reloj = std::chrono::steady_clock;

  // Lo que sigue a la respuesta que se escribe.
  enum class Tras {
    otraPeticion,  // la conexión sigue
    cerrar,        // se cierra tras la respuesta
    cerrarError,   // la respuesta a una petición que no llegó al manejador; luego se cierra
  };

  // Las fases, con lo que vale en cada una.
  struct Esperando {};  // entre peticiones
  struct Cabeceras {};  // llega la petición
  struct EnTurno {};    // espera un turno de petición pesada, sin leer el cuerpo
  struct Leyendo {      // lee el cuerpo
    std::optional<TurnoPesada> turno;
  };
  struct Atendiendo {  // el manejador tiene la petición: su respuesta volverá
    std::optional<TurnoPesada> turno;
    bool cortada = false;  // el apagado venció: la respuesta ya no se escribe
  };
  struct Escribiendo {
    Tras tras;
  };
  struct Descartando {};  // lee y tira lo que sobra antes de cerrar
  struct Cerrada {};
  using Fase =
      std::variant<Esperando, Cabeceras, EnTurno, Leyendo, Atendiendo, Escribiendo, Descartando, Cerrada>;

  explicit EstadoSesion(Reloj::time_point ahora) : desde_(ahora), inicioPeticion_(ahora) {}

  template <class F>
  bool es() const {
    return std::holds_alternative<F>(fase_);
  }
  const Fase& fase() const { return fase_; }
  // Entrada en la fase actual.
  Reloj::time_point desde() const { return desde_; }
  // Primer byte de la petición en curso.
  Reloj::time_point inicioPeticion() const { return inicioPeticion_; }
  // Tiene uno de los turnos de petición pesada.
  bool conTurno() const;
  // La conexión sigue tras la respuesta que se escribe.
  bool mantener() const;
  // Solo escribiendo.
  Tras tras() const { return std::get<Escribiendo>(fase_).tras; }
  bool cortada() const;
  // Ya se está cerrando por el tope o por el apagado: no cuenta ni puede ceder su sitio.
  bool liberada() const { return liberada_; }

  // Transiciones. Dejar una fase con turno lo devuelve.
  void esperar(Reloj::time_point ahora) { cambiar(Esperando{}, ahora); }
  // Llegó el primer byte de la petición (la espera entre peticiones sigue contando desde su inicio).
  void empezarPeticion(Reloj::time_point primerByte);
  void esperarTurno(Reloj::time_point ahora) { cambiar(EnTurno{}, ahora); }
  void leer(std::optional<TurnoPesada> turno, Reloj::time_point ahora) {
    cambiar(Leyendo{std::move(turno)}, ahora);
  }
  // El manejador recibe la petición; el turno de la lectura del cuerpo sigue con ella.
  void atender(Reloj::time_point ahora);
  // La respuesta vuelve del manejador (o no llegó a él): se devuelve el turno.
  void escribir(Tras tras, Reloj::time_point ahora) { cambiar(Escribiendo{tras}, ahora); }
  void descartar(Reloj::time_point ahora) { cambiar(Descartando{}, ahora); }
  // false si ya estaba cerrada.
  bool cerrar();
  void liberar() { liberada_ = true; }
  // Solo atendiendo.
  void cortar() { std::get<Atendiendo>(fase_).cortada = true; }

  // Si la conexión puede ceder su sitio: su clase (0 primero: descartando lo que sobra, o una
  // última respuesta, como la negativa de la guardia, que nadie lee; 1 respuesta sin leer; 2
  // petición a medias; 3 esperando turno; 4 inactiva; 5 cualquiera de estas desde hace poco) y
  // desde cuándo está así. nullopt: atendiéndose, cerrada o ya liberada, o escribiendo sin
  // atascarse (`sinAvance`).
  std::optional<std::pair<int, Reloj::time_point>> candidata(Reloj::time_point ahora,
                                                             Reloj::duration sinAvance) const;

 private:
  void cambiar(Fase nueva, Reloj::time_point ahora) {
    fase_ = std::move(nueva);
    desde_ = ahora;
  }

  Fase fase_;
  Reloj::time_point desde_;
  Reloj::time_point inicioPeticion_;
  bool liberada_ = false;
};

}  // namespace trovak
