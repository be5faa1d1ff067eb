// Solo en la compilación de pruebas: el tubo privado del navegador por dos FIFO, para que
// QuelmarBrowser22.exe bajo Wine dirija el chromium de Linux.
#include <windows.h>

#include "plataforma/windows/arranque_windows.h"
#include "plataforma/windows/hijo_con_tubo_windows.h"
#include "plataforma/windows/texto_windows.h"

namespace trovak::plataforma {

namespace {

// Abre una FIFO de Linux. Abrirla para leer y escribir a la vez no espera a nadie (Linux lo
// permite en una FIFO), y es lo que se da al hijo; el extremo propio se abre después, cuando
// ya hay otro extremo abierto, y tampoco espera.
Manejador abrirFifo(const std::filesystem::path& ruta, DWORD acceso) {
  return Manejador(::CreateFileW(ruta.c_str(), acceso, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

}  // namespace

std::unique_ptr<HijoConTubo> arrancarConFifos(const OrdenPrograma& orden,
                                              const std::filesystem::path& carpeta) {
  Manejador entradaHijo = abrirFifo(carpeta / "a-navegador", GENERIC_READ | GENERIC_WRITE);
  Manejador escritura = abrirFifo(carpeta / "a-navegador", GENERIC_WRITE);
  Manejador salidaHijo = abrirFifo(carpeta / "de-navegador", GENERIC_READ | GENERIC_WRITE);
  Manejador lectura = abrirFifo(carpeta / "de-navegador", GENERIC_READ);
  SECURITY_ATTRIBUTES heredable{sizeof heredable, nullptr, TRUE};
  Manejador nulo(::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               &heredable, OPEN_EXISTING, 0, nullptr));
  if (!entradaHijo || !escritura || !salidaHijo || !lectura || !nulo) return nullptr;

  const auto entorno = bloqueEntorno(orden.Entorno);
  std::vector<std::wstring> argumentos;
  for (const auto& arg : orden.Argumentos) {
    auto ancho = anchoDesdeUtf8(arg);
    if (!ancho) return nullptr;
    argumentos.push_back(std::move(*ancho));
  }
  if (!entorno) return nullptr;
  std::wstring linea = lineaDeOrden(orden.Programa, argumentos);
  STARTUPINFOW inicio{};
  inicio.cb = sizeof inicio;
  inicio.dwFlags = STARTF_USESTDHANDLES;
  inicio.hStdInput = entradaHijo.get();
  inicio.hStdOutput = salidaHijo.get();
  inicio.hStdError = nulo.get();
  PROCESS_INFORMATION pi{};
  // Wine ejecuta el programa de Linux con estos manejadores como sus descriptores 0 a 2 y no
  // devuelve un proceso de verdad: lo que dé se cierra sin usarlo. Si el hijo heredara la consola
  // de este proceso o su marca de ignorar Ctrl+C (la de un grupo de procesos nuevo, como lo
  // arranca el programa principal), Wine le daría el dispositivo nulo en su lugar.
  ::SetConsoleCtrlHandler(nullptr, FALSE);
  if (!::CreateProcessW(orden.Programa.c_str(), linea.data(), nullptr, nullptr, FALSE,
                        DETACHED_PROCESS | CREATE_UNICODE_ENVIRONMENT, const_cast<wchar_t*>(entorno->c_str()),
                        orden.Carpeta.c_str(), &inicio, &pi)) {
    return nullptr;
  }
  const Manejador proceso(pi.hProcess), hilo(pi.hThread);
  // Los extremos del hijo se cierran aquí (él tiene sus propios descriptores): cuando su
  // envoltorio cambia sus descriptores 0 y 1 por los 3 y 4, el fin de su salida se ve cuando él
  // la cierra, y él ve el fin de su entrada cuando este proceso cierra la suya.
  return std::make_unique<HijoConTuboWindows>(Manejador(), Manejador(), std::move(escritura),
                                              std::move(lectura));
}

}  // namespace trovak::plataforma
