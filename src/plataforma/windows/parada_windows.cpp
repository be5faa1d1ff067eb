#include <windows.h>

#include <atomic>
#include <thread>

#include "plataforma/parada.h"

namespace trovak::plataforma {

namespace {

constexpr wchar_t kClaseVentana[] = L"TrovakPulsometrixParada";
// Mensaje propio con el que la espera cierra su ventana oculta.
constexpr UINT kMensajeFin = WM_APP + 1;

}  // namespace

struct EsperaParada::Estado : TurnoParada {
  using TurnoParada::TurnoParada;
  std::thread hilo;  // el de la ventana oculta y su bucle de mensajes
  std::atomic<HWND> ventana{nullptr};
};

namespace {

// La espera en curso (una por proceso) para el manejador de consola y la ventana oculta.
std::atomic<EsperaParada::Estado*> activa{nullptr};

BOOL WINAPI alConsola(DWORD tipo) {
  EsperaParada::Estado* e = activa.load();
  if (e == nullptr) return FALSE;
  switch (tipo) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      e->avisar();
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      // Al volver de aquí el sistema termina el proceso: se espera a la parada.
      e->avisar();
      e->esperarTerminada();
      return TRUE;
    default:
      return FALSE;
  }
}

LRESULT CALLBACK alMensaje(HWND ventana, UINT mensaje, WPARAM w, LPARAM l) {
  EsperaParada::Estado* e = activa.load();
  switch (mensaje) {
    case WM_QUERYENDSESSION:
      return TRUE;
    case WM_ENDSESSION:
      // La sesión termina de verdad: el proceso acaba poco después de contestar.
      if (w && e != nullptr) {
        e->avisar();
        e->esperarTerminada();
      }
      return 0;
    case WM_CLOSE:
      // Una petición educada de cerrar (taskkill sin /F): la parada ordenada.
      if (e != nullptr) e->avisar();
      return 0;
    case kMensajeFin:
      ::DestroyWindow(ventana);
      return 0;
    case WM_DESTROY:
      ::PostQuitMessage(0);
      return 0;
    default:
      return ::DefWindowProcW(ventana, mensaje, w, l);
  }
}

// Ventana de nivel superior nunca visible: los mensajes de fin de sesión llegan a todas las
// ventanas de nivel superior (no a las de solo mensajes), con consola o sin ella.
void bucleVentana(EsperaParada::Estado* e, HANDLE lista) {
  const HINSTANCE modulo = ::GetModuleHandleW(nullptr);
  WNDCLASSW clase{};
  clase.lpfnWndProc = alMensaje;
  clase.hInstance = modulo;
  clase.lpszClassName = kClaseVentana;
  ::RegisterClassW(&clase);
  HWND v = ::CreateWindowExW(WS_EX_TOOLWINDOW, kClaseVentana, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                             modulo, nullptr);
  e->ventana = v;
  ::SetEvent(lista);
  if (v == nullptr) return;
  MSG m;
  while (::GetMessageW(&m, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&m);
    ::DispatchMessageW(&m);
  }
}

}  // namespace

EsperaParada::EsperaParada(std::function<void(bool)> alPedir, std::function<void()> ultimoRecurso,
                           std::chrono::milliseconds plazo)
    : estado_(std::make_unique<Estado>(std::move(alPedir), std::move(ultimoRecurso), plazo)) {
  activa = estado_.get();
  ::SetConsoleCtrlHandler(alConsola, TRUE);
  HANDLE lista = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  estado_->hilo = std::thread(bucleVentana, estado_.get(), lista);
  if (lista != nullptr) {
    ::WaitForSingleObject(lista, 5000);
    ::CloseHandle(lista);
  }
}

EsperaParada::~EsperaParada() {
  ::SetConsoleCtrlHandler(alConsola, FALSE);
  activa = nullptr;
  if (HWND v = estado_->ventana.load()) ::PostMessageW(v, kMensajeFin, 0, 0);
  if (estado_->hilo.joinable()) estado_->hilo.join();
  estado_->cerrar();
}

void EsperaParada::terminada() { estado_->terminada(); }

}  // namespace trovak::plataforma
