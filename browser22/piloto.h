// Lógica de la ventana del navegador privado, sin ningún juego de herramientas gráfico:
// botones, textos, el seguimiento de las navegaciones, el reparto de peticiones al grabador,
// el muestreo cada 350 ms tras 2 s de quietud, los motivos de fin, guardar y cerrar. La capa
// gráfica la alimenta con los sucesos del navegador y le presta la pantalla, el navegador
// y el reloj a través de las tres interfaces de abajo. Todo corre en el hilo de la ventana.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "comun/tiempo.h"
#include "grabador.h"
#include "opciones.h"
#include "rutas.h"

namespace trovak::browser22 {

enum class Boton { start, stop, exportar, close };

// Lo que la lógica pide a la ventana.
class Pantalla {
 public:
  virtual ~Pantalla() = default;
  virtual void mostrarPaso(std::string_view texto) = 0;
  virtual void mostrarContador(std::string_view texto) = 0;
  virtual void habilitar(Boton boton, bool habilitado) = 0;
  virtual void iniciarTemporizador() = 0;  // un Tick cada 350 ms
  virtual void pararTemporizador() = 0;
  // Muestra la pregunta de guardar; la respuesta llega por PilotForm::respuestaGuardar.
  virtual void preguntarGuardar() = 0;
  // Cierra la ventana y termina el bucle de eventos.
  virtual void cerrarVentana() = 0;
};

// Lo que la lógica pide a la vista web privada.
class Navegador {
 public:
  virtual ~Navegador() = default;
  // Crea la vista privada con sus guardas; false si no se pudo o no es privada.
  virtual bool abrir() = 0;
  virtual void navegar(const std::string& direccion) = 0;
  // Corre el guion de rendimiento en la página de arriba; da su resultado como texto JSON,
  // o nullopt si falló.
  virtual void evaluarRendimiento(std::function<void(std::optional<std::string>)> alTerminar) = 0;
  // Lo que la ventana dice a la persona cuando abrir() falló.
  virtual std::string textoError() const;
};

class Reloj {
 public:
  virtual ~Reloj() = default;
  virtual std::int64_t ms() = 0;  // reloj monótono, ms enteros
  virtual Tiempo utc() = 0;       // reloj de pared UTC
};

// Clase de recurso según el navegador.
enum class ClaseRecurso { documento, script, otro };

class PilotForm {
 public:
  static constexpr std::int64_t kPeriodoMs = 350;
  static constexpr std::int64_t kQuietudMs = 2000;
  static constexpr std::int64_t kLimiteMs = Recorder::MaxRunMs;

  enum class Estado { listo, abriendo, midiendo, terminado, fallido, cerrado };

  PilotForm(Recorder recorder, Pantalla& pantalla, Navegador& navegador, Reloj& reloj);

  // Textos y botones de la ventana recién creada.
  void Preparar();

  // Botones.
  void InitializeAndStart();
  void Stop();
  void AuthorizeAndClose();
  void respuestaGuardar(bool si);
  // Cierre por cualquier vía (botón, caja de cierre o tras guardar).
  void Close();

  void Tick();

  // Sucesos del navegador.
  void navegacionIniciada(std::uint64_t id, std::string_view direccion);
  void navegacionCompletada(std::uint64_t id, bool exito, int httpStatus);
  void peticion(std::string_view direccion, std::string_view metodo, ClaseRecurso clase);
  void respuesta(std::string_view direccion, std::string_view metodo, int httpStatus);
  void fallo(std::string_view direccion, std::string_view metodo);
  void procesoFallido();

  // Un error que escapó al manejo de un suceso: código 2 y la ventana se cierra.
  void errorInterno();

  const std::optional<std::string>& AuthorizedJson() const { return authorizedJson_; }
  int ResultCode() const { return resultCode_; }
  Estado estado() const { return estado_; }
  const Recorder& recorder() const { return recorder_; }

 private:
  struct Nav {
    std::uint64_t ID = 0;
    std::int64_t Started = 0;
    std::optional<browser22::Route> Ruta;  // ruta del documento
    bool Completed = false, Sampled = false, Home = false;
    std::uint64_t Serie = 0;  // distingue cada Nav nueva de la anterior
  };

  std::int64_t Now();
  void Activity();
  void Finish(bool expired, std::string_view motivo);
  void tomarMuestra();
  void alMuestrear(std::uint64_t serie, std::uint64_t version, std::optional<std::string> resultado);
  bool registrando() const { return !closing_ && recorder_.Active(); }

  Recorder recorder_;
  Pantalla& pantalla_;
  Navegador& navegador_;
  Reloj& reloj_;
  Estado estado_ = Estado::listo;
  std::int64_t inicioReloj_ = 0;
  std::optional<Nav> current_;
  std::uint64_t series_ = 0;
  std::int64_t lastActivity_ = 0;
  std::uint64_t activityVersion_ = 0;
  bool sampling_ = false;
  bool closing_ = false;
  bool preguntando_ = false;
  std::optional<std::string> authorizedJson_;
  int resultCode_ = 0;
};

}  // namespace trovak::browser22
