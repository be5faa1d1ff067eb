// La ventana de control del navegador privado en Windows (Win32 con los estilos visuales de
// los controles comunes 6): la fila de cuatro botones, el texto del paso y el contador. La
// página la muestra Microsoft Edge en su propia ventana. Presta a la lógica (PilotForm) su
// pantalla y al motor de DevTools su bucle de eventos: la cola de mensajes de la ventana.
#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "bucle.h"
#include "cdp/motor.h"
#include "piloto.h"

namespace trovak::browser22 {

class VentanaWin32 : public Pantalla, public BucleVentana {
 public:
  VentanaWin32();
  ~VentanaWin32() override;
  VentanaWin32(const VentanaWin32&) = delete;
  VentanaWin32& operator=(const VentanaWin32&) = delete;

  // false si la ventana no se pudo crear.
  bool creada() const { return ventana_ != nullptr; }
  void conectar(PilotForm& piloto) { piloto_ = &piloto; }
  void mostrar();
  // Corre la cola de mensajes hasta que la ventana se cierra.
  void correr();
  HWND ventana() const { return ventana_; }

  // La ventana vista por el motor de DevTools: su marco, moverla, la zona útil de su
  // monitor (en píxeles independientes del DPI, como los de Edge) y los diálogos de la página.
  cdp::Controlador controlador();

  void mostrarPaso(std::string_view texto) override;
  void mostrarContador(std::string_view texto) override;
  void habilitar(Boton boton, bool habilitado) override;
  void iniciarTemporizador() override;
  void pararTemporizador() override;
  void preguntarGuardar() override;
  void cerrarVentana() override;

  void enHiloVentana(std::function<void()> f) override;
  unsigned cada(std::chrono::milliseconds periodo, std::function<void()> f) override;
  void cancelar(unsigned numero) override;

  PilotForm* piloto() { return piloto_; }

  // Mantiene esta ventana encima de la de Edge (del proceso `pid`, que está en `navegador`, en
  // píxeles independientes del DPI): la primera vez que la encuentra pasa a ser propiedad suya,
  // con lo que Windows la deja siempre encima de ella. Se busca unos 10 s de tics; `pid` 0 (un
  // navegador sin proceso de Windows) no se busca.
  void encimaDe(unsigned long pid, const cdp::Marco& navegador);

  // Manejo de los mensajes de la ventana (lo llama su procedimiento).
  LRESULT mensaje(UINT m, WPARAM w, LPARAM l);

 private:
  void colocar();
  double escala() const;
  std::function<void()> dialogoPagina(const DialogoPagina& d,
                                      std::function<void(bool, std::string)> responder);

  HWND ventana_ = nullptr;
  HWND botones_[4] = {};
  HWND paso_ = nullptr;
  HWND contador_ = nullptr;
  HFONT fuente_ = nullptr;
  bool temporizador_ = false;
  bool cerrada_ = false;
  PilotForm* piloto_ = nullptr;
  std::mutex mu_;
  std::deque<std::function<void()>> pendientes_;  // bajo mu_
  std::map<UINT_PTR, std::function<void()>> periodicos_;
  UINT_PTR siguientePeriodico_ = 100;
  bool conDuena_ = false;
  static constexpr int kBusquedasMax = 30;  // unos 10 s de tics
  int busquedas_ = 0;
};

// Busca entre las ventanas de primer nivel la visible del proceso `pid` (mejor la que está en
// `navegador`, en píxeles independientes del DPI con `escala` físicos por cada uno) y, si la
// hay, hace a `propia` propiedad suya y la pone sobre ella. Devuelve la dueña, o nullptr.
HWND ponerBajoDuena(HWND propia, DWORD pid, const cdp::Marco& navegador, double escala);

}  // namespace trovak::browser22
