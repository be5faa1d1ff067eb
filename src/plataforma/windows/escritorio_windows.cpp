/*
 * Opens an address in a browser window and shows messages on the Windows desktop. Opening tries
 * the Edge candidates in order and falls back to the system's address handler, and both routes
 * launch through the same detached start. The message box and the reason for having no window rest
 * on one visibility check, which opening does not make itself.
 */
#include "plataforma/windows/escritorio_windows.h"

#include <windows.h>

#include <cstdio>

#include "plataforma/busqueda_edge.h"
#include "plataforma/escritorio.h"
#include "plataforma/windows/manejador_windows.h"
#include "plataforma/windows/texto_windows.h"

namespace fs = std::filesystem;

namespace trovak::plataforma {

std::vector<fs::path> candidatosEdge(const LectorEntorno& leer) {
  std::vector<fs::path> candidatos;
  for (const std::string& ruta : rutasConocidasEdge(leer)) {
    // A path that does not convert to UTF-16 is dropped and the rest keep their order.
    if (const auto ancho = anchoDesdeUtf8(ruta)) candidatos.emplace_back(*ancho);
  }
  return candidatos;
}

bool arrancarDesacoplado(const fs::path& programa, const std::vector<std::wstring>& argumentos) {
  std::wstring linea = lineaDeOrden(programa, argumentos);
  STARTUPINFOW inicio{};
  inicio.cb = sizeof inicio;
  PROCESS_INFORMATION proceso{};
  // CreateProcessW may write into the command line, so it gets the mutable buffer of a local
  // string. FALSE keeps even inheritable handles out of the child.
  if (!::CreateProcessW(programa.c_str(), linea.data(), nullptr, nullptr, FALSE,
                        CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &inicio,
                        &proceso)) {
    return false;
  }
  // No se sigue al programa: sus manejadores se cierran enseguida.
  const Manejador p(proceso.hProcess), h(proceso.hThread);
  return true;
}

bool hayPantalla() {
  // Un servicio o una sesión sin escritorio corre en una estación de ventanas no visible.
  USEROBJECTFLAGS banderas{};
  return ::GetUserObjectInformationW(::GetProcessWindowStation(), UOI_FLAGS, &banderas, sizeof banderas,
                                     nullptr) &&
         (banderas.dwFlags & WSF_VISIBLE);
}

void mostrarMensaje(std::string_view titulo, std::string_view texto) {
  std::string linea(texto);
  linea += '\n';
  // Written before the desktop check, so the text reaches stderr even when no box can be shown;
  // the title goes only to the box.
  std::fwrite(linea.data(), 1, linea.size(), stderr);
  std::fflush(stderr);
  if (!hayPantalla()) return;
  const std::wstring t = anchoDesdeUtf8(titulo).value_or(L"");
  const std::wstring x = anchoDesdeUtf8(texto).value_or(L"");
  ::MessageBoxW(nullptr, x.c_str(), t.c_str(), MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND);
}

std::optional<std::string> motivoSinVentana() {
  if (!hayPantalla()) return "no hay un escritorio visible en esta sesión";
  return std::nullopt;
}

// True means that a process started, not that a window appeared or the page loaded.
bool abrirVentana(std::string_view url) {
  const auto ancho = anchoDesdeUtf8(url);
  if (!ancho) return false;
  const std::vector<std::wstring> args = {L"--app=" + *ancho, L"--window-size=1200,900", L"--new-window"};
  for (const auto& edge : candidatosEdge(variableEntorno)) {
    if (::GetFileAttributesW(edge.c_str()) == INVALID_FILE_ATTRIBUTES) continue;
    if (arrancarDesacoplado(edge, args)) return true;
  }
  // El manejador de direcciones del sistema abre el navegador predeterminado. rundll32 se toma
  // de la carpeta del sistema, nunca de la carpeta actual ni de PATH.
  wchar_t sistema[MAX_PATH];
  const UINT n = ::GetSystemDirectoryW(sistema, MAX_PATH);
  // With a buffer that is too small, the call returns the size needed, so n >= MAX_PATH means
  // there is no usable path.
  if (n == 0 || n >= MAX_PATH) return false;
  return arrancarDesacoplado(fs::path(sistema) / L"rundll32.exe", {L"url.dll,FileProtocolHandler", *ancho});
}

}  // namespace trovak::plataforma
