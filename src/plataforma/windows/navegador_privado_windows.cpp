#include <windows.h>

#include <array>
#include <cstdlib>

#include "plataforma/busqueda_edge.h"
#include "plataforma/navegador_privado.h"
#include "plataforma/windows/texto_windows.h"

namespace trovak::plataforma {

namespace {

// El paquete del navegador privado en Windows lleva un solo archivo: QuelmarBrowser22.exe,
// estático, que dirige el Microsoft Edge del equipo. No necesita configuración de un entorno
// de ejecución ni bibliotecas a su lado.
constexpr std::array<std::string_view, 1> kArchivos = {"QuelmarBrowser22.exe"};

// Las variables del sistema que el navegador y Edge necesitan; el resto del entorno no pasa.
constexpr std::array<std::string_view, 17> kHeredadas = {"SystemRoot",
                                                         "WINDIR",
                                                         "SystemDrive",
                                                         "ProgramFiles",
                                                         "ProgramFiles(x86)",
                                                         "ProgramW6432",
                                                         "ProgramData",
                                                         "ALLUSERSPROFILE",
                                                         "LOCALAPPDATA",
                                                         "APPDATA",
                                                         "USERPROFILE",
                                                         "HOMEDRIVE",
                                                         "HOMEPATH",
                                                         "PROCESSOR_ARCHITECTURE",
                                                         "PROCESSOR_ARCHITEW6432",
                                                         "NUMBER_OF_PROCESSORS",
                                                         "OS"};

}  // namespace

MotivosSinIngreso motivosSinIngreso() {
  return {
      "Esta versión para Windows se compiló sin su navegador privado, así que no puede abrir la ventana de medición.",
      "El programa corre sin un escritorio visible en este equipo, y el navegador privado necesita uno para abrir su ventana."};
}

std::span<const std::string_view> archivosNavegador() { return kArchivos; }

std::optional<std::string> impedimentoMotorNavegador() {
  const EstadoEdge edge = comprobarEdge(*fuenteEdgeDelPrograma());
  if (edge.utilizable()) return std::nullopt;
  return edge.impedimento.empty() ? std::string(kSinEdge) : edge.impedimento;
}

std::optional<std::string> variableEntorno(std::string_view nombre) {
  // Se lee en UTF-16 (el entorno de Windows) y se entrega en UTF-8.
  const auto ancho = anchoDesdeUtf8(nombre);
  if (!ancho || ancho->empty()) return std::nullopt;
  const DWORD n = ::GetEnvironmentVariableW(ancho->c_str(), nullptr, 0);
  if (n == 0) {
    if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  std::wstring valor(n, L'\0');
  ::SetLastError(ERROR_SUCCESS);
  const DWORD escritos = ::GetEnvironmentVariableW(ancho->c_str(), valor.data(), n);
  // Una variable vacía da 0 sin error; otra cosa que no quepa es que cambió entre medias.
  if ((escritos == 0 && ::GetLastError() != ERROR_SUCCESS) || escritos >= n) return std::nullopt;
  valor.resize(escritos);
  return utf8DesdeAncho(valor);
}

std::vector<std::string> entornoNavegador(const std::filesystem::path& carpeta, const LectorEntorno& leer) {
  std::vector<std::string> entorno;
  std::optional<std::string> raizSistema;
  for (const std::string_view nombre : kHeredadas) {
    const std::optional<std::string> valor = leer(nombre);
    if (!valor || valor->empty() || valor->find('\0') != std::string::npos) continue;
    if (nombre == "SystemRoot") raizSistema = valor;
    entorno.push_back(std::string(nombre) + "=" + *valor);
  }
  // PATH solo con la carpeta del sistema y la de Windows: nada de las carpetas del usuario.
  if (raizSistema) {
    const bool conBarra = raizSistema->back() == '\\' || raizSistema->back() == '/';
    entorno.push_back("PATH=" + *raizSistema + (conBarra ? "" : "\\") + "System32;" + *raizSistema);
  }
  const std::string f = utf8DesdeAncho(carpeta.wstring()).value_or(std::string());
  entorno.push_back("TEMP=" + f);
  entorno.push_back("TMP=" + f);
  return entorno;
}

}  // namespace trovak::plataforma
