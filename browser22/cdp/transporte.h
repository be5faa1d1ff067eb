// Transporte de mensajes del protocolo de DevTools: textos JSON terminados en NUL sobre un
// par de tubos privados con el navegador (nunca un puerto). La interfaz es la misma para
// todos los sistemas; cada sistema aporta su implementación (tubos POSIX en Linux).
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace trovak::browser22::cdp {

// Mayor mensaje que se acepta del navegador; uno mayor cierra el transporte.
inline constexpr std::size_t kMaxMensaje = 16u << 20;

// Parte un flujo de bytes en mensajes terminados en NUL.
class DivisorMensajes {
 public:
  // Añade bytes leídos; false si un mensaje pasó de kMaxMensaje (el flujo queda inservible).
  [[nodiscard]] bool agregar(std::string_view bytes);
  // El siguiente mensaje completo, sin su NUL.
  std::optional<std::string> siguiente();

 private:
  std::string parcial_;
  std::deque<std::string> listos_;
  bool roto_ = false;
};

// Lo que dio una espera de recepción.
struct Recepcion {
  enum class Estado { mensaje, plazo, fin };
  Estado estado = Estado::fin;
  std::string texto;  // el mensaje, si estado == mensaje
};

class Transporte {
 public:
  virtual ~Transporte() = default;
  // Escribe un mensaje entero y su NUL; false si el otro extremo ya no lee. Se puede llamar
  // desde cualquier hilo.
  [[nodiscard]] virtual bool enviar(std::string_view mensaje) = 0;
  // Espera el siguiente mensaje hasta `plazo`; fin si el otro extremo cerró o el flujo se
  // rompió. Un solo hilo recibe a la vez.
  virtual Recepcion recibir(std::chrono::milliseconds plazo) = 0;
};

}  // namespace trovak::browser22::cdp
