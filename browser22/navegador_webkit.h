// La vista web privada sobre WebKitGTK: contexto efímero con su propio gestor de datos,
// caja de arena del proceso web (comprobada antes de abrir), un proxy muerto para todo host
// que no sea el del ERP, las guardas (alcance del marco principal, ventanas emergentes,
// descargas, permisos, menú e inspector rechazados), los diálogos de la página en ventanas
// propias, el aviso de una carga fallida y el paso de sus sucesos de carga y de recursos a
// PilotForm.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <string>

#include "piloto.h"

namespace trovak::browser22 {

class NavegadorWebKit : public Navegador {
 public:
  // `perfil`: la carpeta de la medición, ya creada (si `perfilListo`).
  NavegadorWebKit(GtkContainer* zona, std::string perfil, bool perfilListo);
  ~NavegadorWebKit() override;
  NavegadorWebKit(const NavegadorWebKit&) = delete;
  NavegadorWebKit& operator=(const NavegadorWebKit&) = delete;

  void conectar(PilotForm& piloto) { piloto_ = &piloto; }

  bool abrir() override;
  void navegar(const std::string& direccion) override;
  void evaluarRendimiento(std::function<void(std::optional<std::string>)> alTerminar) override;

  // Para los manejadores de señales.
  PilotForm* piloto() { return piloto_; }
  WebKitWebView* vista() { return vista_; }
  std::uint64_t nuevaNavegacion() {
    fallida_ = false;
    return ++navegacion_;
  }
  std::uint64_t navegacionActual() const { return navegacion_; }
  void marcarFallida() { fallida_ = true; }
  bool fallida() const { return fallida_; }
  // Muestra u oculta el aviso de carga fallida.
  void mostrarFallo(bool visible);

 private:
  bool dentroDelPerfil(const char* carpeta) const;
  bool cajaArenaPosible();
  // Regla de bloqueo para el marco principal (véase kReglaMarcoPrincipal).
  void compilarFiltro();

  GtkContainer* zona_;
  std::string perfil_;
  bool perfilListo_;
  WebKitWebsiteDataManager* datos_ = nullptr;
  WebKitWebContext* contexto_ = nullptr;
  WebKitWebView* vista_ = nullptr;
  GtkWidget* avisoFallo_ = nullptr;
  WebKitUserContentFilter* filtro_ = nullptr;
  GCancellable* cancelar_ = nullptr;
  std::uint64_t navegacion_ = 0;
  bool fallida_ = false;
  PilotForm* piloto_ = nullptr;
};

}  // namespace trovak::browser22
