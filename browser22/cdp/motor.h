// El motor de DevTools del navegador privado, sin hilos ni juego de herramientas: prepara el
// navegador (guardas a nivel del navegador, la página propia), traduce los sucesos del
// protocolo a los de la lógica de la ventana (navegaciones, peticiones, respuestas, fallos,
// caídas), decide cada petición interceptada, corre el guion de rendimiento en un mundo
// aislado y mantiene la ventana del navegador bajo la ventana de control.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dialogo.h"
#include "piloto.h"
#include "sesion.h"

namespace trovak::browser22::cdp {

// Lo que el motor cuenta a la lógica de la ventana (PilotForm, o un doble en las pruebas).
class Oyente {
 public:
  virtual ~Oyente() = default;
  virtual void navegacionIniciada(std::uint64_t id, std::string_view direccion) = 0;
  virtual void navegacionCompletada(std::uint64_t id, bool exito, int httpStatus) = 0;
  virtual void peticion(std::string_view direccion, std::string_view metodo, ClaseRecurso clase) = 0;
  virtual void respuesta(std::string_view direccion, std::string_view metodo, int httpStatus) = 0;
  virtual void fallo(std::string_view direccion, std::string_view metodo) = 0;
  virtual void procesoFallido() = 0;
};

// Posición y tamaño de una ventana en la pantalla, en píxeles.
struct Marco {
  int x = 0, y = 0, ancho = 0, alto = 0;
  bool operator==(const Marco&) const = default;
};

// La ventana de control vista por el motor.
struct Controlador {
  std::function<std::optional<Marco>()> marco;  // dónde está ahora
  std::function<void(int x, int y)> mover;      // la lleva a (x, y)
  std::function<std::optional<Marco>()> area;   // zona útil de su pantalla, si se sabe
  // Muestra a la persona un diálogo de la página y le pasa su respuesta (si aceptó, y el
  // texto de un prompt); devuelve con qué quitarlo sin respuesta. Sin él, se rechazan.
  std::function<std::function<void()>(const DialogoPagina&, std::function<void(bool, std::string)>)> dialogo;
  // La ventana del navegador está en `navegador`: al colocarla y en cada tic que la sigue
  // (`movida`: la persona la movió desde el tic anterior). La de control se queda encima.
  std::function<void(const Marco& navegador, bool movida)> encimaDe;
};

// Dónde va la ventana del navegador: justo debajo de la de control y de su ancho, con
// `alto`, recortado a lo que queda de la zona útil de la pantalla (nunca menos de 300).
Marco marcoNavegador(const Marco& control, std::optional<Marco> area, int alto);

// Dónde va la ventana de control (su esquina) cuando la del navegador está en `navegador`:
// justo encima, sin salir por arriba de la zona útil de la pantalla, si se sabe (entonces
// tapa el borde de arriba del navegador, pero sus botones siguen a la vista).
std::pair<int, int> posicionControl(const Marco& navegador, int altoControl, std::optional<Marco> area);

// Una ventana de primer nivel del servidor gráfico, con el proceso que la declara suya.
struct VentanaVista {
  std::uintptr_t id = 0;  // Window de X11 o HWND
  long pid = 0;
  bool visible = false;
  Marco marco;
};

// La ventana del navegador entre `ventanas`: visible y del proceso `pid`; si tiene varias, la
// que está en `navegador` y si no, la más grande. nullopt si no hay ninguna.
std::optional<std::uintptr_t> ventanaDelNavegador(const std::vector<VentanaVista>& ventanas, long pid,
                                                  const Marco& navegador);

// Qué hacer con una petición detenida por la intercepción del navegador.
enum class Decision { continuar, vacia204, bloquear };

// Solo sigue lo que la página del ERP pide a su origen; una navegación del documento de
// arriba fuera del alcance (otro host, fuera de /v4, otro esquema) se contesta con un 204
// vacío para que la página se quede donde estaba; todo lo demás se bloquea. `tipo` es el
// resourceType del protocolo ("Document", "XHR", "Image"…).
Decision decidirPeticion(std::string_view direccion, std::string_view tipo, bool marcoPrincipal);

struct AjustesMotor {
  std::string origenERP;         // "https://" + host del ERP
  std::string guionRendimiento;  // cuerpo de función con el argumento `origen`
  std::string guionInicio;       // se corre en el mundo aislado al empezar cada documento
  int altoNavegador = 720;       // alto con que se coloca la ventana del navegador
};

class Motor {
 public:
  static constexpr const char* kMundo = "quelmar";

  Motor(Sesion& sesion, Oyente& oyente, AjustesMotor ajustes, Controlador controlador = {});
  ~Motor();
  Motor(const Motor&) = delete;
  Motor& operator=(const Motor&) = delete;

  // Guardas del navegador, la página propia enganchada y configurada, y la ventana colocada.
  // Espera hasta `plazo` (recibiendo del transporte); false si algo no se pudo.
  [[nodiscard]] bool preparar(std::chrono::milliseconds plazo);

  void navegar(const std::string& direccion);
  void evaluarRendimiento(std::function<void(std::optional<std::string>)> alTerminar);
  // Pide al navegador su ventana; si la persona la movió, la de control la sigue.
  void seguirVentana();
  // Pide al navegador que se cierre (fin ordenado).
  void cerrar();
  // El tubo se cerró: el navegador terminó o se cayó.
  void finTransporte();

  // Un suceso del protocolo (la sesión lo entrega aquí).
  void suceso(const std::string& metodo, const Json& params, const std::string& sesion);

  bool conPagina() const { return !sesionPagina_.empty(); }

 private:
  struct Pedido {
    std::string direccion, metodo;
    ClaseRecurso clase = ClaseRecurso::otro;
    bool respondido = false;
  };

  void enganchado(const Json& p);
  void desenganchado(const Json& p);
  void pausada(const Json& p);
  void navegacionEmpezada(const Json& p);
  void documentoConfirmado(const Json& p);
  void dialogoAbierto(const Json& p, const std::string& sesion);
  void quitarDialogo();
  // Una navegación del marco principal (`loader`) empieza o cambia de dirección.
  void empezar(const std::string& loader, const std::string& direccion);
  void anunciar(const std::string& loader, const std::string& direccion);
  void completar(const std::string& loader, bool exito);
  void soltarPendiente();
  void pedidoEnviado(const Json& p);
  void respuestaRecibida(const Json& p);
  void cargaFallida(const Json& p);
  void cargaTerminada(const Json& p);
  void ciclo(const Json& p);
  void perderNavegador();
  std::uint64_t idNavegacion(const std::string& loader);
  bool configurarPagina(std::chrono::milliseconds plazo);
  void colocarVentana();

  Sesion& sesion_;
  Oyente& oyente_;
  AjustesMotor ajustes_;
  Controlador controlador_;
  std::string sesionPagina_;  // sessionId de la página propia
  std::string idPagina_;      // su targetId, que es también el id de su marco principal
  bool perdido_ = false;      // la página o el navegador ya no están
  bool cerrando_ = false;
  std::map<std::string, std::uint64_t> navegaciones_;  // loaderId → id de navegación
  std::uint64_t ultimaNavegacion_ = 0;
  std::map<std::string, int> estadoDocumento_;  // loaderId → estado HTTP del documento
  std::set<std::string> documentosFallidos_;    // loaderId
  std::set<std::string> ajenos_;                // targetId de páginas ajenas (cerradas)
  std::map<std::string, Pedido> pedidos_;       // requestId → petición en curso
  std::optional<int> ventana_;                  // windowId del navegador
  std::optional<Marco> colocada_;               // donde quedó la ventana del navegador
  bool consultandoVentana_ = false;
  // Cada navegación se cuenta a la ventana una vez al empezar y una vez al terminar, y la
  // siguiente no empieza para la ventana antes de que termine la anterior: el documento a la
  // vista (`documento_`, loaderId) termina con su "load" o, si antes lo reemplaza otro
  // documento, sin éxito. Mientras, la que empezó espera en `pendiente_`.
  std::set<std::string> anunciadas_, completadas_;  // loaderId
  std::optional<std::string> documento_;
  struct Pendiente {
    std::string loader, direccion;
  };
  std::optional<Pendiente> pendiente_;
  std::function<void()> cerrarDialogo_;  // el diálogo de la página que ve la persona
};

}  // namespace trovak::browser22::cdp
