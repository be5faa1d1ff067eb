/*
 * Runs the Win32 control window: four buttons, the step text and the counter, with the page itself
 * shown in Edge's own window. Windows messages enter through procedimiento, pass to
 * VentanaWin32::mensaje and reach the PilotForm inside proteger, while the logic calls back
 * through the methods that change texts, buttons, timers and dialogs. Work queued by enHiloVentana
 * and tasks registered with cada also run from that message loop, which correr keeps going until
 * cerrarVentana posts the quit message. Sizes are written for 96 dpi and multiplied by escala(),
 * and what is exchanged with Edge is converted to DPI-independent pixels.
 */
#include "ventana_win32.h"

#include <commctrl.h>

#include <vector>

#include "dialogo_win32.h"
#include "plataforma/windows/texto_windows.h"
#include "textos.h"
#include "ventana_comun.h"

namespace trovak::browser22 {

namespace {

constexpr wchar_t kClase[] = L"TrovakQuelmarBrowser22";
// Private message from the WM_APP range: enHiloVentana posts it and mensaje answers by emptying
// the queue.
constexpr UINT kDespertar = WM_APP + 1;
// WM_TIMER compares with this number first, so a periodic task under the same number would never
// run its function.
constexpr UINT_PTR kTic = 1;
// The buttons take 101 to 104, and subtracting this base gives the Boton. Starting well above 1
// and 2 keeps them apart from IDOK and IDCANCEL, which IsDialogMessageW sends for Enter and Esc.
constexpr int kPrimerBoton = 101;
// Solo de control (la página va en la ventana de Edge): la fila de botones, el paso y el
// contador, en píxeles a 96 ppp.
constexpr int kAnchoMin = 700, kAltoControl = 180;

// Text that can't be converted from UTF-8 is shown as "?" and does not stop the window.
std::wstring ancho(std::string_view t) { return plataforma::anchoDesdeUtf8(t).value_or(L"?"); }
std::string conAtajoWin32(std::string_view t) { return conMarcaAtajo(t, '&'); }

LRESULT CALLBACK procedimiento(HWND v, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_NCCREATE) {
    // CreateWindowExW passes the object as its last argument, and this is where it is tied to the
    // window handle.
    const auto* c = reinterpret_cast<const CREATESTRUCTW*>(l);
    SetWindowLongPtrW(v, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(c->lpCreateParams));
  }
  auto* ventana = reinterpret_cast<VentanaWin32*>(GetWindowLongPtrW(v, GWLP_USERDATA));
  // While CreateWindowExW is still running ventana_ is not yet set, and after WM_DESTROY it is
  // null again. In both stretches the messages get the default treatment and don't reach a
  // half-built or finished object.
  if (ventana == nullptr || ventana->ventana() != v) return DefWindowProcW(v, m, w, l);
  return ventana->mensaje(m, w, l);
}

bool registrarClase() {
  // The static value registers the class once per process, since a second registration under the
  // same name would fail. A failure is remembered too and not tried again.
  static const bool registrada = [] {
    INITCOMMONCONTROLSEX controles{sizeof(INITCOMMONCONTROLSEX), ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controles);
    WNDCLASSEXW c{};
    c.cbSize = sizeof c;
    c.lpfnWndProc = procedimiento;
    c.hInstance = GetModuleHandleW(nullptr);
    c.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    c.hIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1));
    // Win32 expects the system colour index plus one here, so that colour 0 is not confused with a
    // null brush.
    c.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    c.lpszClassName = kClase;
    return RegisterClassExW(&c) != 0;
  }();
  return registrada;
}

// Un rectángulo de la pantalla en píxeles físicos, en píxeles independientes del DPI (los de
// Edge) con `e` físicos por cada uno.
cdp::Marco enIndependientes(const RECT& r, double e) {
  // At 150 % the scale is 1.5, so a left edge at 300 physical pixels becomes 200. Decimals are
  // cut, not rounded.
  return cdp::Marco{static_cast<int>(r.left / e), static_cast<int>(r.top / e),
                    static_cast<int>((r.right - r.left) / e), static_cast<int>((r.bottom - r.top) / e)};
}

}  // namespace

// If the class or the window can't be created, ventana_ stays null, and the methods that need the
// handle test for it.
VentanaWin32::VentanaWin32() {
  if (!registrarClase()) return;
  const DWORD estilo = WS_OVERLAPPEDWINDOW;
  // Se crea con su tamaño a 96 ppp y se corrige al saber el DPI de su monitor (colocar()).
  HWND v = CreateWindowExW(0, kClase, ancho(textos::kTitulo).c_str(), estilo, CW_USEDEFAULT, CW_USEDEFAULT,
                           kAnchoMin + 40, kAltoControl, nullptr, nullptr, GetModuleHandleW(nullptr), this);
  if (v == nullptr) return;
  ventana_ = v;
  SetWindowLongPtrW(v, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));

  NONCLIENTMETRICSW metricas{};
  metricas.cbSize = sizeof metricas;
  if (SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metricas, &metricas, 0, GetDpiForWindow(v)))
    fuente_ = CreateFontIndirectW(&metricas.lfMessageFont);
  // Sets the font and returns the same handle, so each control can be created and stored in one
  // expression. Without a font of its own the control keeps the system one.
  const auto conFuente = [this](HWND h) {
    if (h != nullptr && fuente_ != nullptr)
      SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(fuente_), TRUE);
    return h;
  };
  const std::string_view etiquetas[4] = {textos::kIniciar, textos::kTerminar, textos::kGuardar,
                                         textos::kCerrar};
  // The position in this array is the button's number: the click handler and habilitar both rely
  // on it matching Boton.
  for (int i = 0; i < 4; ++i) {
    // Con atajo de teclado en la primera letra (Alt+I, Alt+T, Alt+G, Alt+C); el texto no cambia.
    botones_[i] = conFuente(CreateWindowExW(
        0, L"BUTTON", ancho(conAtajoWin32(etiquetas[i])).c_str(),
        WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 0, 10, 10, v,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(kPrimerBoton + i)), GetModuleHandleW(nullptr), nullptr));
  }
  // SS_NOPREFIX shows an "&" in the text as it is; a static control would otherwise take it as a
  // shortcut mark.
  paso_ = conFuente(CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, 0, 0,
                                    10, 10, v, nullptr, GetModuleHandleW(nullptr), nullptr));
  contador_ = conFuente(CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, 0,
                                        0, 10, 10, v, nullptr, GetModuleHandleW(nullptr), nullptr));
  RECT marco{0, 0, 0, 0};
  const UINT dpi = GetDpiForWindow(v);
  // At 144 dpi the client area is 740 * 144 / 96 = 1110 by 270 pixels. AdjustWindowRectExForDpi
  // then adds the frame and moves left and top below zero, which is why the size is taken as a
  // difference.
  marco.right = MulDiv(kAnchoMin + 40, static_cast<int>(dpi), 96);
  marco.bottom = MulDiv(kAltoControl, static_cast<int>(dpi), 96);
  AdjustWindowRectExForDpi(&marco, estilo, FALSE, 0, dpi);
  SetWindowPos(v, nullptr, 0, 0, marco.right - marco.left, marco.bottom - marco.top,
               SWP_NOMOVE | SWP_NOZORDER);
  colocar();
}

// The window goes before the font, because its controls use that font until they are destroyed.
// DestroyWindow sends WM_DESTROY at once, and that sets ventana_ to null.
VentanaWin32::~VentanaWin32() {
  pararTemporizador();
  if (ventana_ != nullptr && !cerrada_) {
    cerrada_ = true;
    DestroyWindow(ventana_);
  }
  if (fuente_ != nullptr) DeleteObject(fuente_);
}

double VentanaWin32::escala() const {
  const UINT dpi = ventana_ != nullptr ? GetDpiForWindow(ventana_) : 96;
  // 144 dpi gives 1.5. A DPI of 0 counts as 1.0, because enIndependientes divides by this value.
  return dpi == 0 ? 1.0 : dpi / 96.0;
}

// La fila de botones arriba (cada uno a lo ancho de su texto), el paso debajo y el contador al
// pie, como en la ventana de GTK.
void VentanaWin32::colocar() {
  if (ventana_ == nullptr) return;
  const double e = escala();
  // Adds a half to round to the nearest pixel: 10 at a scale of 1.25 is 12.5 and becomes 13.
  const auto px = [e](int v) { return static_cast<int>(v * e + 0.5); };
  RECT cliente;
  GetClientRect(ventana_, &cliente);
  HDC dc = GetDC(ventana_);
  // Text is measured with the font the buttons draw with, and the previous object is selected back
  // before the DC is released.
  HGDIOBJ antes = SelectObject(dc, fuente_ != nullptr ? fuente_ : GetStockObject(DEFAULT_GUI_FONT));
  int x = px(8);
  for (HWND b : botones_) {
    wchar_t t[128];
    const int n = GetWindowTextW(b, t, 128);
    RECT r{0, 0, 0, 0};
    DrawTextW(dc, t, n, &r, DT_CALCRECT | DT_SINGLELINE);
    // DrawTextW leaves the "&" out of the measure. A text of 100 pixels at scale 1 gives a button
    // of 124, and the next one starts at 8 + 124 + 6 = 138.
    const int anchoBoton = (r.right - r.left) + px(24);
    MoveWindow(b, x, px(8), anchoBoton, px(28), TRUE);
    x += anchoBoton + px(6);
  }
  SelectObject(dc, antes);
  ReleaseDC(ventana_, dc);
  const int anchoTexto = (cliente.right - cliente.left) - 2 * px(10);
  // The button row takes 8 + 28 + 8 = 44 units. The step text starts 10 below it and is 72 high,
  // so it ends at 126; in a client area of 180 the counter starts at 156.
  MoveWindow(paso_, px(10), px(44) + px(10), anchoTexto, px(92) - 2 * px(10), TRUE);
  MoveWindow(contador_, px(10), cliente.bottom - px(28) + px(4), anchoTexto, px(28) - px(4), TRUE);
}

void VentanaWin32::mostrar() {
  if (ventana_ == nullptr) return;
  ShowWindow(ventana_, SW_SHOWNORMAL);
  UpdateWindow(ventana_);
}

void VentanaWin32::correr() {
  MSG m;
  // GetMessageW returns 0 for WM_QUIT and -1 on an error, and the comparison ends the loop in both
  // cases.
  while (GetMessageW(&m, nullptr, 0, 0) > 0) {
    // Tabulador, Intro, Esc y los atajos Alt+letra en la ventana activa (la de control o un
    // diálogo).
    HWND activa = GetActiveWindow();
    // A message taken by IsDialogMessageW has already been handled, and dispatching it again would
    // process it twice.
    if (activa != nullptr && IsDialogMessageW(activa, &m)) continue;
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

LRESULT VentanaWin32::mensaje(UINT m, WPARAM w, LPARAM l) {
  switch (m) {
    case WM_COMMAND:
      // Other commands, such as the IDCANCEL that Esc produces, fall through to the default
      // procedure.
      if (HIWORD(w) == BN_CLICKED && LOWORD(w) >= kPrimerBoton && LOWORD(w) < kPrimerBoton + 4) {
        const auto cual = static_cast<Boton>(LOWORD(w) - kPrimerBoton);
        proteger(piloto_, [cual](PilotForm& p) { pulsar(p, cual); });
        return 0;
      }
      break;
    case WM_CLOSE:
      proteger(piloto_, [](PilotForm& p) { p.Close(); });
      return 0;  // la lógica decide y destruye la ventana
    case WM_TIMER:
      if (w == kTic) {
        proteger(piloto_, [](PilotForm& p) { p.Tick(); });
      } else if (auto it = periodicos_.find(w); it != periodicos_.end()) {
        // Runs a copy, because the task may call cancelar on its own number or close the window,
        // and either one erases the stored function while it is still running.
        auto f = it->second;
        f();
      }
      return 0;
    case kDespertar: {
      std::deque<std::function<void()>> listos;
      {
        std::lock_guard<std::mutex> bloqueo(mu_);
        // The queue is swapped out under the lock and run outside it, so a task can call
        // enHiloVentana without blocking itself. What it adds waits for the next wake-up message.
        listos.swap(pendientes_);
      }
      for (auto& f : listos) f();
      return 0;
    }
    case WM_SIZE:
      colocar();
      return 0;
    case WM_DPICHANGED: {
      const auto* r = reinterpret_cast<const RECT*>(l);
      // Windows suggests the rectangle for the new DPI. Taking it changes the size, which brings
      // WM_SIZE and with it colocar().
      SetWindowPos(ventana_, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(l);
      // The limits are in physical pixels and cover the whole window with its frame: 1050 by 270
      // at a scale of 1.5.
      info->ptMinTrackSize.x = static_cast<LONG>(kAnchoMin * escala());
      info->ptMinTrackSize.y = static_cast<LONG>(kAltoControl * escala());
      return 0;
    }
    case WM_DESTROY:
      // From here on the handle is no longer valid, and the null value makes the other methods
      // skip their calls on it.
      ventana_ = nullptr;
      return 0;
    default:
      break;
  }
  return DefWindowProcW(ventana_, m, w, l);
}

void VentanaWin32::mostrarPaso(std::string_view t) { SetWindowTextW(paso_, ancho(t).c_str()); }

void VentanaWin32::mostrarContador(std::string_view t) { SetWindowTextW(contador_, ancho(t).c_str()); }

void VentanaWin32::habilitar(Boton boton, bool habilitado) {
  EnableWindow(botones_[static_cast<int>(boton)], habilitado ? TRUE : FALSE);
}

void VentanaWin32::iniciarTemporizador() {
  // Calling it again while the timer runs does nothing. The flag records whether SetTimer
  // succeeded, so a failed start can be tried again.
  if (!temporizador_ && ventana_ != nullptr)
    temporizador_ = SetTimer(ventana_, kTic, static_cast<UINT>(PilotForm::kPeriodoMs), nullptr) != 0;
}

void VentanaWin32::pararTemporizador() {
  if (temporizador_ && ventana_ != nullptr) KillTimer(ventana_, kTic);
  temporizador_ = false;
}

void VentanaWin32::preguntarGuardar() {
  PedidoDialogo p{std::string(textos::kTituloPregunta), std::string(textos::kPregunta),
                  conAtajoWin32(textos::kSi), conAtajoWin32(textos::kNo), std::nullopt};
  // The returned function serves here just to tell whether the dialog opened. The answer arrives
  // later through the callback, which reaches the logic inside proteger like any other event.
  auto quitar = abrirDialogo(ventana_, p, [this](bool si, const std::string&) {
    proteger(piloto_, [si](PilotForm& f) { f.respuestaGuardar(si); });
  });
  // Sin diálogo no se guarda nada sin la autorización de la persona.
  if (!quitar) proteger(piloto_, [](PilotForm& f) { f.respuestaGuardar(false); });
}

// Stops the timers while the handle still exists, then destroys the window. The quit message is
// posted even if the window was already gone, since correr would otherwise keep waiting.
void VentanaWin32::cerrarVentana() {
  pararTemporizador();
  for (const auto& [numero, f] : periodicos_) {
    if (ventana_ != nullptr) KillTimer(ventana_, numero);
  }
  periodicos_.clear();
  if (!cerrada_ && ventana_ != nullptr) {
    cerrada_ = true;
    DestroyWindow(ventana_);
  }
  PostQuitMessage(0);
}

void VentanaWin32::enHiloVentana(std::function<void()> f) {
  {
    std::lock_guard<std::mutex> bloqueo(mu_);
    // Queued before the message is posted, so the wake-up finds the task there. Tasks run in the
    // order they were added.
    pendientes_.push_back(std::move(f));
  }
  if (ventana_ != nullptr) PostMessageW(ventana_, kDespertar, 0, 0);
}

unsigned VentanaWin32::cada(std::chrono::milliseconds periodo, std::function<void()> f) {
  if (ventana_ == nullptr) return 0;
  const UINT_PTR numero = siguientePeriodico_++;
  // Returns 0 when there is no window or no timer, so 0 is not a task number. Storing the function
  // after SetTimer is enough, because WM_TIMER arrives through the message loop of this same
  // thread.
  if (SetTimer(ventana_, numero, static_cast<UINT>(periodo.count()), nullptr) == 0) return 0;
  periodicos_[numero] = std::move(f);
  return static_cast<unsigned>(numero);
}

void VentanaWin32::cancelar(unsigned numero) {
  // Erasing first makes a repeated or unknown number harmless, and kTic is not stopped from here
  // unless it was registered as a task.
  if (periodicos_.erase(numero) > 0 && ventana_ != nullptr) KillTimer(ventana_, numero);
}

// Builds the dialog by type: aviso has just the accept button, pregunta adds a text field with its
// initial value, and salida uses its own message and button texts.
std::function<void()> VentanaWin32::dialogoPagina(const DialogoPagina& d,
                                                  std::function<void(bool, std::string)> responder) {
  const bool salir = d.tipo == TipoDialogo::salida;
  PedidoDialogo p;
  p.titulo = std::string(textos::kTituloDialogoPagina);
  p.mensaje = salir ? std::string(textos::kSalirPagina) : d.mensaje;
  p.aceptar = conAtajoWin32(salir ? textos::kSalir : textos::kAceptar);
  if (d.tipo != TipoDialogo::aviso) p.rechazar = conAtajoWin32(salir ? textos::kQuedarse : textos::kCancelar);
  if (d.tipo == TipoDialogo::pregunta) p.entrada = d.textoInicial;
  auto quitar = abrirDialogo(ventana_, p, std::move(responder));
  // Gives back a function that does nothing if the dialog didn't open, so the caller can call the
  // result without testing it.
  return quitar ? quitar : [] {};
}

// The four functions capture this object, so it has to outlive the returned controller.
cdp::Controlador VentanaWin32::controlador() {
  cdp::Controlador c;
  // Edge cuenta su ventana en píxeles independientes del DPI; esta ventana, en píxeles físicos.
  c.marco = [this]() -> std::optional<cdp::Marco> {
    RECT r;
    if (ventana_ == nullptr || !GetWindowRect(ventana_, &r)) return std::nullopt;
    return enIndependientes(r, escala());
  };
  c.mover = [this](int x, int y) {
    if (ventana_ == nullptr) return;
    const double e = escala();
    // The reverse of enIndependientes: x = 200 at a scale of 1.5 goes to physical pixel 300. The
    // size stays as it is.
    SetWindowPos(ventana_, nullptr, static_cast<int>(x * e), static_cast<int>(y * e), 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  };
  c.area = [this]() -> std::optional<cdp::Marco> {
    if (ventana_ == nullptr) return std::nullopt;
    MONITORINFO info{};
    info.cbSize = sizeof info;
    // rcWork is the monitor's area without the taskbar, taken from the monitor nearest to the
    // window.
    if (!GetMonitorInfoW(MonitorFromWindow(ventana_, MONITOR_DEFAULTTONEAREST), &info)) return std::nullopt;
    return enIndependientes(info.rcWork, escala());
  };
  c.dialogo = [this](const DialogoPagina& d, std::function<void(bool, std::string)> responder) {
    return dialogoPagina(d, std::move(responder));
  };
  return c;
}

void VentanaWin32::encimaDe(unsigned long pid, const cdp::Marco& navegador) {
  // Una vez dueña, Windows mantiene el orden por sí mismo al mover o activar cualquiera de las
  // dos; si Edge cierra su ventana, esta deja de tener dueña y sigue abierta.
  if (conDuena_ || ventana_ == nullptr || pid == 0 || busquedas_ >= kBusquedasMax) return;
  // Each call is one attempt, so the search through the desktop's windows ends at kBusquedasMax if
  // the browser's window doesn't turn up.
  ++busquedas_;
  conDuena_ = ponerBajoDuena(ventana_, pid, navegador, escala()) != nullptr;
}

// Lists the top-level windows, lets cdp::ventanaDelNavegador choose by process and position, and
// makes the chosen one the owner of `propia`. Returns null if none fits or the owner can't be set.
HWND ponerBajoDuena(HWND propia, DWORD pid, const cdp::Marco& navegador, double escala) {
  struct Busqueda {
    HWND propia;
    double escala;
    std::vector<cdp::VentanaVista> vistas;
  } b{propia, escala > 0 ? escala : 1.0, {}};
  EnumWindows(
      [](HWND v, LPARAM datos) -> BOOL {
        auto& b = *reinterpret_cast<Busqueda*>(datos);
        RECT r;
        DWORD proceso = 0;
        // Windows that can't be read, and this one itself, are passed over. Returning TRUE goes on
        // with the enumeration, whereas FALSE would end it.
        if (v == b.propia || GetWindowThreadProcessId(v, &proceso) == 0 || !GetWindowRect(v, &r)) return TRUE;
        // The frame is stored in DPI-independent pixels, the same unit as `navegador`, so that the
        // two can be compared.
        b.vistas.push_back({reinterpret_cast<std::uintptr_t>(v), static_cast<long>(proceso),
                            IsWindowVisible(v) != 0, enIndependientes(r, b.escala)});
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&b));
  const auto id = cdp::ventanaDelNavegador(b.vistas, static_cast<long>(pid), navegador);
  if (!id) return nullptr;
  const HWND duena = reinterpret_cast<HWND>(*id);
  // Una ventana de primer nivel con dueña queda siempre encima de ella. Ponerla sobre ella ahora,
  // sin activarla, evita esperar a que la persona active una de las dos.
  SetLastError(0);
  // For a top-level window this index sets the owner, despite its name. The call returns the
  // previous owner, and 0 is a normal result when there was none, so the error code cleared just
  // before decides whether it failed.
  if (SetWindowLongPtrW(propia, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(duena)) == 0 &&
      GetLastError() != 0)
    return nullptr;
  SetWindowPos(propia, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  return duena;
}

}  // namespace trovak::browser22
