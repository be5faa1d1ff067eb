// Gemelo de Windows del banco de red (solo Windows): hace de cmd con una consola propia. Arranca el
// programa dado como cmd arranca un programa de ventanas sin redirecciones (sin pasarle
// manejadores) y copia a un archivo lo que aparece en su consola.
//   consola_padre SALIDA PROGRAMA [ARGUMENTOS...]
// SALIDA recibe el texto de la consola (UTF-8, una fila por línea, sin los blancos del final)
// cada vez que cambia; al terminar el hijo, SALIDA.codigo recibe su código de salida. El hijo
// va en un trabajo que lo termina si este programa termina antes.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "plataforma/windows/texto_windows.h"

namespace {

namespace fs = std::filesystem;
using trovak::plataforma::utf8DesdeAncho;

// Escribe `texto` en `ruta` de una vez: quien lee ve el archivo anterior o el nuevo, entero.
void publicar(const fs::path& ruta, const std::string& texto) {
  fs::path temporal = ruta;
  temporal += L".tmp";
  {
    std::ofstream f(temporal, std::ios::binary | std::ios::trunc);
    f << texto;
  }
  ::MoveFileExW(temporal.c_str(), ruta.c_str(), MOVEFILE_REPLACE_EXISTING);
}

// El texto de la consola hasta la fila del cursor.
std::string textoConsola(HANDLE consola) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!::GetConsoleScreenBufferInfo(consola, &info)) return {};
  std::string texto;
  std::wstring fila(static_cast<std::size_t>(info.dwSize.X), L' ');
  for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y) {
    DWORD leidos = 0;
    if (!::ReadConsoleOutputCharacterW(consola, fila.data(), static_cast<DWORD>(fila.size()), COORD{0, y},
                                       &leidos))
      break;
    std::wstring_view v(fila.data(), leidos);
    while (!v.empty() && (v.back() == L' ' || v.back() == L'\0')) v.remove_suffix(1);
    texto += utf8DesdeAncho(v).value_or("?") + "\n";
  }
  return texto;
}

}  // namespace

int main() {
  int n = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &n);
  if (argv == nullptr || n < 3) return 100;
  const fs::path salida = argv[1];
  std::vector<std::wstring> argumentos(argv + 3, argv + n);
  std::wstring linea = trovak::plataforma::lineaDeOrden(argv[2], argumentos);
  const fs::path programa = argv[2];
  ::LocalFree(argv);

  // Una consola propia, con su ventana: la que pudiera venir de quien lo arrancó (bajo Wine,
  // desde Linux y sin terminal, una sin pantalla que no se puede leer) se deja.
  ::FreeConsole();
  if (!::AllocConsole()) return 101;
  const HANDLE consola =
      ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, 0, nullptr);
  if (consola == INVALID_HANDLE_VALUE) return 102;

  const HANDLE trabajo = ::CreateJobObjectW(nullptr, nullptr);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limites{};
  limites.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (trabajo != nullptr)
    ::SetInformationJobObject(trabajo, JobObjectExtendedLimitInformation, &limites, sizeof limites);

  // Sin herencia de manejadores ni STARTF_USESTDHANDLES: el hijo de ventanas no recibe los
  // flujos de esta consola; tiene que unirse a ella.
  STARTUPINFOW inicio{};
  inicio.cb = sizeof inicio;
  PROCESS_INFORMATION proceso{};
  if (!::CreateProcessW(programa.c_str(), linea.data(), nullptr, nullptr, FALSE,
                        CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &inicio, &proceso))
    return 103;
  if (trabajo != nullptr) ::AssignProcessToJobObject(trabajo, proceso.hProcess);
  ::ResumeThread(proceso.hThread);
  ::CloseHandle(proceso.hThread);

  std::string visto;
  for (;;) {
    const DWORD r = ::WaitForSingleObject(proceso.hProcess, 100);
    const std::string texto = textoConsola(consola);
    if (texto != visto) {
      publicar(salida, texto);
      visto = texto;
    }
    if (r != WAIT_TIMEOUT) break;
  }
  DWORD codigo = 0;
  ::GetExitCodeProcess(proceso.hProcess, &codigo);
  fs::path archivoCodigo = salida;
  archivoCodigo += L".codigo";
  publicar(archivoCodigo, std::to_string(codigo));
  return 0;
}
