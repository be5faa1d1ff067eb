#include <array>
#include <cstdlib>

#include "plataforma/navegador_privado.h"

namespace trovak::plataforma {

namespace {

// En Linux el paquete lleva un solo archivo: el programa GTK del navegador privado.
constexpr std::array<std::string_view, 1> kArchivos = {"QuelmarBrowser22"};

// Variables que un programa GTK necesita para mostrar su ventana en la sesión gráfica de
// la persona; el resto del entorno no pasa.
constexpr std::array<std::string_view, 8> kHeredadas = {
    "DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS", "HOME",
    "LANG",    "LC_ALL"};

}  // namespace

std::span<const std::string_view> archivosNavegador() { return kArchivos; }

MotivosSinIngreso motivosSinIngreso() {
  return {
      "Esta versión para Linux se compiló sin su navegador privado (necesita WebKitGTK 4.1), así que no puede abrir la ventana de medición.",
      "Este equipo no tiene una sesión gráfica abierta (ni DISPLAY ni WAYLAND_DISPLAY), y el navegador privado de esta versión para Linux la necesita para abrir su ventana."};
}

std::optional<std::string> impedimentoMotorNavegador() { return std::nullopt; }

std::optional<std::string> variableEntorno(std::string_view nombre) {
  const char* v = std::getenv(std::string(nombre).c_str());
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

std::vector<std::string> entornoNavegador(const std::filesystem::path& carpeta, const LectorEntorno& leer) {
  std::vector<std::string> entorno;
  for (const std::string_view nombre : kHeredadas) {
    const std::optional<std::string> valor = leer(nombre);
    if (!valor || valor->empty() || valor->find('\0') != std::string::npos) continue;
    entorno.push_back(std::string(nombre) + "=" + *valor);
  }
  entorno.push_back("PATH=/usr/bin:/bin");
  // Lo temporal, la configuración, los datos y las cachés de GTK, GLib, GStreamer y Mesa
  // quedan dentro de la carpeta de la corrida, que se borra al terminar: nada de la
  // medición llega a la carpeta personal.
  const std::string f = carpeta.string();
  for (const char* nombre : {"TMPDIR", "TMP", "TEMP"}) entorno.push_back(std::string(nombre) + "=" + f);
  entorno.push_back("XDG_DATA_HOME=" + (carpeta / "xdg-datos").string());
  entorno.push_back("XDG_CONFIG_HOME=" + (carpeta / "xdg-config").string());
  entorno.push_back("XDG_CACHE_HOME=" + (carpeta / "xdg-cache").string());
  entorno.push_back("MESA_SHADER_CACHE_DISABLE=true");
  entorno.push_back("GSETTINGS_BACKEND=memory");
  return entorno;
}

}  // namespace trovak::plataforma
