// Capa de sesión del protocolo de DevTools en modo plano: cada orden lleva un id propio y,
// si va a un destino (página, ventana emergente), su sessionId; cada respuesta vuelve a la
// función de quien la pidió; los sucesos van al manejador con el sessionId que traen.
// No tiene hilos: quien la usa le pasa los mensajes recibidos (procesar) desde un solo hilo,
// o espera una respuesta con llamar, que recibe del transporte mientras tanto.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "transporte.h"

namespace trovak::browser22::cdp {

using Json = nlohmann::json;

// Respuesta a una orden: su "result", o el texto del error del navegador.
struct Respuesta {
  bool ok = false;
  Json resultado;     // "result" si ok
  std::string error;  // "error.message" si no
};

class Sesion {
 public:
  using AlResponder = std::function<void(const Respuesta&)>;
  // metodo, params, sessionId ("" si es del navegador)
  using AlSuceso = std::function<void(const std::string&, const Json&, const std::string&)>;

  explicit Sesion(Transporte& transporte) : transporte_(transporte) {}

  void alSuceso(AlSuceso f) { alSuceso_ = std::move(f); }

  // Envía una orden; `alResponder` (si hay) recibe su respuesta. Devuelve el id, o nullopt si
  // no se pudo escribir (entonces no se llama a `alResponder`).
  std::optional<std::uint64_t> enviar(std::string_view metodo, Json params = Json::object(),
                                      std::string_view sesion = {}, AlResponder alResponder = nullptr);

  // Envía y espera la respuesta hasta `plazo`, pasando los demás mensajes que lleguen. Una
  // respuesta de error, el plazo vencido o el transporte cerrado dan ok = false con su texto.
  Respuesta llamar(std::string_view metodo, Json params, std::string_view sesion,
                   std::chrono::milliseconds plazo);

  // Espera un mensaje del transporte hasta `plazo` y lo procesa; false si no llegó ninguno
  // (plazo vencido o transporte cerrado).
  bool recibirUno(std::chrono::milliseconds plazo);

  // Un mensaje recibido: reparte la respuesta o el suceso. Los que no son JSON, no son un
  // objeto o responden a un id desconocido se descartan.
  void procesar(std::string_view mensaje);

  // Respuestas que se esperan aún.
  std::size_t pendientes() const { return esperando_.size(); }
  // El navegador cerró el tubo: no se pudo escribir, o llamar recibió el fin.
  bool cerrada() const { return cerrada_; }

 private:
  Transporte& transporte_;
  std::uint64_t ultimoId_ = 0;
  std::map<std::uint64_t, AlResponder> esperando_;
  AlSuceso alSuceso_;
  bool cerrada_ = false;
};

}  // namespace trovak::browser22::cdp
