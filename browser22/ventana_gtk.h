// La ventana del navegador privado en GTK 3: la fila de cuatro botones, el texto del paso,
// la zona de la vista web y el contador. Presta a la lógica (PilotForm) su pantalla.
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "cdp/motor.h"
#include "piloto.h"
#include "ventana_comun.h"

namespace trovak::browser22 {

class VentanaGTK : public Pantalla {
 public:
  // `conVista`: con la zona de la vista web debajo de los textos; sin ella, la ventana es solo
  // de control (el navegador muestra la página en su propia ventana).
  explicit VentanaGTK(bool conVista = true);
  ~VentanaGTK() override;
  VentanaGTK(const VentanaGTK&) = delete;
  VentanaGTK& operator=(const VentanaGTK&) = delete;

  void conectar(PilotForm& piloto) { piloto_ = &piloto; }
  void mostrar();
  // Donde va la vista web.
  GtkContainer* zonaNavegador() { return GTK_CONTAINER(zona_); }
  GtkWindow* ventana() { return GTK_WINDOW(ventana_); }

  void mostrarPaso(std::string_view texto) override;
  void mostrarContador(std::string_view texto) override;
  void habilitar(Boton boton, bool habilitado) override;
  void iniciarTemporizador() override;
  void pararTemporizador() override;
  void preguntarGuardar() override;
  void cerrarVentana() override;

  PilotForm* piloto() { return piloto_; }

  // Mantiene esta ventana encima de la del navegador (del proceso `pid`, que está en
  // `navegador`): la primera vez que la encuentra se declara transitoria de ella (el gestor
  // de ventanas la deja siempre encima) y se pone sobre ella; después, cada vez que la
  // persona la mueve (`movida`), se vuelve a poner sobre ella. Solo en X11.
  void encimaDe(long pid, const cdp::Marco& navegador, bool movida);

 private:
  GtkWidget* ventana_ = nullptr;
  GtkWidget* botones_[4] = {};
  GtkWidget* paso_ = nullptr;
  GtkWidget* contador_ = nullptr;
  GtkWidget* zona_ = nullptr;
  guint temporizador_ = 0;
  bool cerrada_ = false;
  PilotForm* piloto_ = nullptr;
  GdkWindow* navegador_ = nullptr;          // la ventana del navegador, ajena, una vez encontrada
  static constexpr int kBusquedasMax = 30;  // unos 10 s de tics
  int busquedas_ = 0;
};

// Texto de botón con atajo de teclado (Alt + su primera letra).
inline std::string conAtajo(std::string_view t) { return conMarcaAtajo(t, '_'); }

}  // namespace trovak::browser22
