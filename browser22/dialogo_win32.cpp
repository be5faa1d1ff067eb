#include "dialogo_win32.h"

#include <commctrl.h>

#include <memory>

#include "plataforma/windows/texto_windows.h"

namespace trovak::browser22 {

namespace {

constexpr wchar_t kClase[] = L"TrovakDialogoQuelmar";
constexpr int kAceptar = IDOK, kRechazar = IDCANCEL, kCampo = 200;

std::wstring ancho(std::string_view t) { return plataforma::anchoDesdeUtf8(t).value_or(L"?"); }

struct Abierto {
  HWND ventana = nullptr;
  HWND duena = nullptr;
  HWND campo = nullptr;
  HFONT fuente = nullptr;
  std::function<void(bool, std::string)> responder;

  // Devuelve la ventana dueña a su estado y contesta, una sola vez.
  void terminar(bool acepta) {
    std::string texto;
    if (acepta && campo != nullptr) {
      const int largo = GetWindowTextLengthW(campo);
      std::wstring w(static_cast<std::size_t>(largo) + 1, L'\0');
      GetWindowTextW(campo, w.data(), largo + 1);
      w.resize(static_cast<std::size_t>(largo));
      texto = plataforma::utf8DesdeAncho(w).value_or("");
    }
    auto r = std::move(responder);
    responder = nullptr;
    if (duena != nullptr) EnableWindow(duena, TRUE);
    if (ventana != nullptr) DestroyWindow(ventana);
    if (r) r(acepta, std::move(texto));
  }
};

LRESULT CALLBACK procedimiento(HWND v, UINT m, WPARAM w, LPARAM l) {
  auto* a = reinterpret_cast<std::shared_ptr<Abierto>*>(GetWindowLongPtrW(v, GWLP_USERDATA));
  switch (m) {
    case WM_COMMAND:
      if (a != nullptr && HIWORD(w) == BN_CLICKED && (LOWORD(w) == kAceptar || LOWORD(w) == kRechazar)) {
        const auto abierto = *a;  // terminar() destruye la ventana y su copia
        abierto->terminar(LOWORD(w) == kAceptar);
        return 0;
      }
      break;
    case WM_CLOSE:
      if (a != nullptr) {
        const auto abierto = *a;
        abierto->terminar(false);
      }
      return 0;
    case WM_NCDESTROY:
      if (a != nullptr) {
        (*a)->ventana = nullptr;
        if ((*a)->fuente != nullptr) DeleteObject((*a)->fuente);
        delete a;
        SetWindowLongPtrW(v, GWLP_USERDATA, 0);
      }
      break;
    default:
      break;
  }
  return DefWindowProcW(v, m, w, l);
}

bool registrarClase() {
  static const bool registrada = [] {
    WNDCLASSEXW c{};
    c.cbSize = sizeof c;
    c.lpfnWndProc = procedimiento;
    c.hInstance = GetModuleHandleW(nullptr);
    c.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    c.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    c.lpszClassName = kClase;
    return RegisterClassExW(&c) != 0;
  }();
  return registrada;
}

HWND hijo(HWND padre, const wchar_t* clase, const std::wstring& texto, DWORD estilo, int id, HFONT fuente) {
  HWND h =
      CreateWindowExW(0, clase, texto.c_str(), WS_CHILD | WS_VISIBLE | estilo, 0, 0, 10, 10, padre,
                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
  if (h != nullptr && fuente != nullptr) SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(fuente), TRUE);
  return h;
}

}  // namespace

std::function<void()> abrirDialogo(HWND duena, const PedidoDialogo& p,
                                   std::function<void(bool, std::string)> responder) {
  if (!registrarClase()) return nullptr;
  const UINT dpi = duena != nullptr ? GetDpiForWindow(duena) : 96;
  const auto px = [dpi](int v) { return MulDiv(v, static_cast<int>(dpi == 0 ? 96 : dpi), 96); };
  const int anchoCliente = px(460), margen = px(12), altoBoton = px(28), anchoBoton = px(110);

  auto a = std::make_shared<Abierto>();
  a->duena = duena;
  a->responder = std::move(responder);
  NONCLIENTMETRICSW metricas{};
  metricas.cbSize = sizeof metricas;
  if (SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metricas, &metricas, 0, dpi))
    a->fuente = CreateFontIndirectW(&metricas.lfMessageFont);

  // El alto del texto partido al ancho del diálogo.
  const std::wstring mensaje = ancho(p.mensaje);
  RECT medida{0, 0, anchoCliente - 2 * margen, 0};
  HDC dc = GetDC(nullptr);
  HGDIOBJ antes = SelectObject(dc, a->fuente != nullptr ? a->fuente : GetStockObject(DEFAULT_GUI_FONT));
  DrawTextW(dc, mensaje.c_str(), -1, &medida, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
  SelectObject(dc, antes);
  ReleaseDC(nullptr, dc);
  const int altoTexto = medida.bottom - medida.top;
  const int altoCampo = p.entrada ? px(24) + margen : 0;
  const int altoCliente = margen + altoTexto + margen + altoCampo + altoBoton + margen;

  const DWORD estilo = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
  RECT marco{0, 0, anchoCliente, altoCliente};
  AdjustWindowRectExForDpi(&marco, estilo, FALSE, WS_EX_DLGMODALFRAME, dpi);
  int x = CW_USEDEFAULT, y = CW_USEDEFAULT;
  if (RECT r; duena != nullptr && GetWindowRect(duena, &r)) {
    x = r.left + ((r.right - r.left) - (marco.right - marco.left)) / 2;
    y = r.top + px(40);
  }
  HWND v = CreateWindowExW(WS_EX_DLGMODALFRAME, kClase, ancho(p.titulo).c_str(), estilo, x, y,
                           marco.right - marco.left, marco.bottom - marco.top, duena, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
  if (v == nullptr) {
    if (a->fuente != nullptr) DeleteObject(a->fuente);
    return nullptr;
  }
  a->ventana = v;
  SetWindowLongPtrW(v, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(new std::shared_ptr<Abierto>(a)));

  HWND texto = hijo(v, L"STATIC", mensaje, SS_LEFT | SS_NOPREFIX, -1, a->fuente);
  MoveWindow(texto, margen, margen, anchoCliente - 2 * margen, altoTexto, FALSE);
  int yBotones = margen + altoTexto + margen;
  if (p.entrada) {
    a->campo =
        hijo(v, L"EDIT", ancho(*p.entrada), WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, kCampo, a->fuente);
    MoveWindow(a->campo, margen, yBotones, anchoCliente - 2 * margen, px(24), FALSE);
    yBotones += px(24) + margen;
  }
  int xBoton = anchoCliente - margen - anchoBoton;
  HWND aceptar = hijo(v, L"BUTTON", ancho(p.aceptar), WS_TABSTOP | BS_DEFPUSHBUTTON, kAceptar, a->fuente);
  MoveWindow(aceptar, xBoton, yBotones, anchoBoton, altoBoton, FALSE);
  if (p.rechazar) {
    xBoton -= anchoBoton + px(8);
    HWND rechazar = hijo(v, L"BUTTON", ancho(*p.rechazar), WS_TABSTOP | BS_PUSHBUTTON, kRechazar, a->fuente);
    MoveWindow(rechazar, xBoton, yBotones, anchoBoton, altoBoton, FALSE);
  }

  if (duena != nullptr) EnableWindow(duena, FALSE);
  ShowWindow(v, SW_SHOW);
  SetFocus(a->campo != nullptr ? a->campo : aceptar);
  std::weak_ptr<Abierto> debil = a;
  return [debil] {
    auto abierto = debil.lock();
    if (!abierto || abierto->ventana == nullptr) return;
    abierto->responder = nullptr;
    abierto->terminar(false);
  };
}

}  // namespace trovak::browser22
