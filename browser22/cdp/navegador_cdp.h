// El navegador privado sobre el protocolo de DevTools: arranca el navegador (chromium en
// Linux, Edge en Windows) con su tubo privado y su perfil dentro de la carpeta de la medición,
// recibe sus mensajes en un hilo propio y los pasa al hilo de la ventana (su bucle), donde corren
// el motor y PilotForm. Al destruirse cierra el navegador en orden y, si no termina, lo mata.
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "bucle.h"
#include "motor.h"
#include "piloto.h"
#include "transporte.h"

namespace trovak::browser22::cdp {

// El proceso del navegador con su transporte (ProcesoPosix en Linux, HijoConTubo en Windows).
class Lanzador {
 public:
  virtual ~Lanzador() = default;
  virtual std::unique_ptr<Transporte> arrancar(const std::string& ejecutable,
                                               const std::vector<std::string>& argumentos,
                                               const std::map<std::string, std::string>& entorno) = 0;
  virtual void terminar(std::chrono::milliseconds plazo) = 0;
};

struct AjustesNavegadorCDP {
  std::string ejecutable;                      // chromium (o Edge)
  std::string perfil;                          // carpeta de la medición
  bool perfilListo = false;                    // la carpeta se creó
  bool sinCajaDeArena = false;                 // solo como root
  bool edge = false;                           // Microsoft Edge: con sus opciones propias
  std::map<std::string, std::string> entorno;  // el del programa, que el navegador hereda ajustado
  Controlador controlador;                     // la ventana de control, para colocar la del navegador
  BucleVentana* bucle = nullptr;               // el de la ventana de control; sin él no se abre
  std::string textoError;                      // el aviso si no se abre; vacío, el general
  std::chrono::milliseconds plazoArranque{20000};
};

class NavegadorCDP : public Navegador {
 public:
  NavegadorCDP(AjustesNavegadorCDP ajustes, std::unique_ptr<Lanzador> lanzador);
  ~NavegadorCDP() override;
  NavegadorCDP(const NavegadorCDP&) = delete;
  NavegadorCDP& operator=(const NavegadorCDP&) = delete;

  void conectar(PilotForm& piloto) { piloto_ = &piloto; }

  bool abrir() override;
  void navegar(const std::string& direccion) override;
  void evaluarRendimiento(std::function<void(std::optional<std::string>)> alTerminar) override;
  std::string textoError() const override {
    return ajustes_.textoError.empty() ? Navegador::textoError() : ajustes_.textoError;
  }

 private:
  class OyentePiloto;
  struct Buzon;

  void leer();
  void repartir();
  void cerrarNavegador();

  AjustesNavegadorCDP ajustes_;
  std::unique_ptr<Lanzador> lanzador_;
  std::unique_ptr<OyentePiloto> oyente_;
  std::unique_ptr<Transporte> transporte_;
  std::unique_ptr<Sesion> sesion_;
  std::unique_ptr<Motor> motor_;
  std::shared_ptr<Buzon> buzon_;
  std::thread lector_;
  std::atomic<bool> parar_{false};
  unsigned temporizador_ = 0;
  PilotForm* piloto_ = nullptr;
};

}  // namespace trovak::browser22::cdp
