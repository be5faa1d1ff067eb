// Programa de las pruebas de la capa de Windows: escribe sus argumentos (sin el nombre del
// programa), uno por línea en UTF-8, en argumentos.txt junto a su ejecutable.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <filesystem>
#include <fstream>

#include "plataforma/windows/texto_windows.h"

int main() {
  int n = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &n);
  wchar_t propio[MAX_PATH];
  ::GetModuleFileNameW(nullptr, propio, MAX_PATH);
  const std::filesystem::path salida = std::filesystem::path(propio).parent_path() / L"argumentos.tmp";
  {
    std::ofstream f(salida, std::ios::binary);
    for (int i = 1; i < n; ++i) f << trovak::plataforma::utf8DesdeAncho(argv[i]).value_or("?") << '\n';
  }
  // Aparece con su nombre final solo cuando está completo.
  std::filesystem::rename(salida, std::filesystem::path(salida).replace_extension(L".txt"));
  ::LocalFree(argv);
  return 0;
}
