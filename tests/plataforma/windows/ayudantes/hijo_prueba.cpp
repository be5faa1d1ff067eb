// Programa hijo de las pruebas de ejecutarHijo en Windows. Primer argumento:
//   salir N       termina con el código N
//   escribir N    escribe N bytes en la salida estándar y N en la de error; termina con 0
//   entorno       escribe su entorno, una variable por línea, y su carpeta de trabajo
//   argumentos    escribe sus argumentos, uno por línea
//   dormir        espera para siempre
//   nieto         arranca otro hijo_prueba que duerme con las mismas salidas, escribe su
//                 número de proceso y termina con 0 (las salidas siguen abiertas)
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <cstdio>
#include <cstdlib>
#include <string>

#include "plataforma/windows/texto_windows.h"

namespace {

void escribir(HANDLE h, const std::string& s) {
  DWORD n = 0;
  ::WriteFile(h, s.data(), static_cast<DWORD>(s.size()), &n, nullptr);
}

}  // namespace

int main() {
  using trovak::plataforma::utf8DesdeAncho;
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  if (argc < 2) return 100;
  const std::wstring modo = argv[1];
  const HANDLE sal = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (modo == L"salir" && argc > 2) return _wtoi(argv[2]);
  if (modo == L"escribir" && argc > 2) {
    const std::string x(static_cast<std::size_t>(_wtoi(argv[2])), 'x');
    escribir(sal, x);
    escribir(::GetStdHandle(STD_ERROR_HANDLE), x);
    return 0;
  }
  if (modo == L"entorno") {
    wchar_t* bloque = ::GetEnvironmentStringsW();
    for (const wchar_t* v = bloque; *v != L'\0'; v += wcslen(v) + 1) {
      escribir(sal, utf8DesdeAncho(v).value_or("?") + "\n");
    }
    ::FreeEnvironmentStringsW(bloque);
    wchar_t carpeta[MAX_PATH];
    ::GetCurrentDirectoryW(MAX_PATH, carpeta);
    escribir(sal, "carpeta=" + utf8DesdeAncho(carpeta).value_or("?") + "\n");
    return 0;
  }
  if (modo == L"argumentos") {
    for (int i = 2; i < argc; ++i) escribir(sal, utf8DesdeAncho(argv[i]).value_or("?") + "\n");
    return 0;
  }
  if (modo == L"dormir") {
    ::Sleep(INFINITE);
    return 0;
  }
  if (modo == L"nieto") {
    wchar_t propio[MAX_PATH];
    ::GetModuleFileNameW(nullptr, propio, MAX_PATH);
    std::wstring linea = L"\"" + std::wstring(propio) + L"\" dormir";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = sal;
    si.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(propio, linea.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi))
      return 101;
    escribir(sal, std::to_string(pi.dwProcessId) + "\n");
    return 0;
  }
  return 102;
}
