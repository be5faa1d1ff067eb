// Programa hijo de las pruebas de arrancarConTubo, como un navegador con
// --remote-debugging-pipe: lee mensajes terminados en NUL de su descriptor 3 del C runtime y
// contesta cada uno, también terminado en NUL, en su descriptor 4. Mensajes:
//   eco:TEXTO    contesta TEXTO
//   pid          contesta su número de proceso
//   argumentos   contesta sus argumentos, uno por línea
//   entorno      contesta su entorno, una variable por línea, y "carpeta=" con su carpeta
//   estandar     contesta "abiertos" si sus descriptores 0, 1 y 2 tienen manejador
//   nieto        arranca otro tubo_prueba con el argumento "dormir" y contesta su número
//   inundar:N    contesta N bytes "x"
//   salir:N      termina con el código N sin contestar
// Sin los descriptores 3 y 4 termina con 7; con el argumento "dormir", espera para siempre.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on
#include <io.h>

#include <cstdlib>
#include <string>

#include "mensajes_tubo.h"
#include "plataforma/windows/texto_windows.h"

namespace {

using trovak::plataforma::utf8DesdeAncho;
using trovak::pruebas::contestar;
using trovak::pruebas::manejadorDe;

std::string entorno() {
  std::string r;
  wchar_t* bloque = ::GetEnvironmentStringsW();
  for (const wchar_t* v = bloque; *v != L'\0'; v += wcslen(v) + 1)
    r += utf8DesdeAncho(v).value_or("?") + "\n";
  ::FreeEnvironmentStringsW(bloque);
  wchar_t carpeta[MAX_PATH];
  ::GetCurrentDirectoryW(MAX_PATH, carpeta);
  return r + "carpeta=" + utf8DesdeAncho(carpeta).value_or("?");
}

std::string nieto() {
  wchar_t propio[MAX_PATH];
  ::GetModuleFileNameW(nullptr, propio, MAX_PATH);
  std::wstring linea = L"\"" + std::wstring(propio) + L"\" dormir";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!::CreateProcessW(propio, linea.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    return "error";
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
  return std::to_string(pi.dwProcessId);
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  if (argc > 1 && std::wstring(argv[1]) == L"dormir") ::Sleep(INFINITE);
  const HANDLE entrada = manejadorDe(3);
  const HANDLE salida = manejadorDe(4);
  if (entrada == INVALID_HANDLE_VALUE || salida == INVALID_HANDLE_VALUE) return 7;

  return trovak::pruebas::leerMensajes(entrada, [&](const std::string& m) -> std::optional<int> {
    std::string r;
    if (m.rfind("eco:", 0) == 0) {
      r = m.substr(4);
    } else if (m == "pid") {
      r = std::to_string(::GetCurrentProcessId());
    } else if (m == "argumentos") {
      for (int i = 1; i < argc; ++i) r += utf8DesdeAncho(argv[i]).value_or("?") + "\n";
    } else if (m == "entorno") {
      r = entorno();
    } else if (m == "estandar") {
      const bool abiertos = manejadorDe(0) != INVALID_HANDLE_VALUE &&
                            manejadorDe(1) != INVALID_HANDLE_VALUE && manejadorDe(2) != INVALID_HANDLE_VALUE;
      r = abiertos ? "abiertos" : "cerrados";
    } else if (m == "nieto") {
      r = nieto();
    } else if (m.rfind("inundar:", 0) == 0) {
      r.assign(std::strtoull(m.c_str() + 8, nullptr, 10), 'x');
    } else if (m.rfind("salir:", 0) == 0) {
      return std::atoi(m.c_str() + 6);
    } else {
      r = "desconocido";
    }
    if (!contestar(salida, r)) return 0;
    return std::nullopt;
  });
}
