// La ventana de control se pone bajo la de Edge: aquí hacen de Edge dos ventanas visibles de
// este proceso creadas en otro hilo (con su propia cola, como las de otro proceso).
#include <windows.h>

#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <tuple>

#include "ventana_win32.h"

namespace trovak::browser22 {
namespace {

constexpr wchar_t kClase[] = L"TrovakPruebaDuena";

HWND crear(const RECT& r) {
  return CreateWindowExW(0, kClase, L"", WS_OVERLAPPEDWINDOW | WS_VISIBLE, r.left, r.top, r.right - r.left,
                         r.bottom - r.top, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
}

// Las ventanas ajenas: la que está donde se colocó el navegador y otra más grande.
class VentanasAjenas {
 public:
  explicit VentanasAjenas(const RECT& donde) {
    std::promise<std::tuple<HWND, HWND, DWORD>> creadas;
    auto listas = creadas.get_future();
    hilo_ = std::thread([&] {
      const HWND grande = crear({0, 0, 1400, 1000});
      const HWND buscada = crear(donde);
      creadas.set_value({buscada, grande, GetCurrentThreadId()});
      MSG m;
      while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
      if (IsWindow(grande)) DestroyWindow(grande);
    });
    std::tie(buscada, grande, id_) = listas.get();
  }
  ~VentanasAjenas() {
    PostThreadMessageW(id_, WM_QUIT, 0, 0);
    hilo_.join();
  }
  // La cierra su propio hilo, como Edge cuando la persona cierra su ventana.
  void cerrarBuscada() { SendMessageW(buscada, WM_CLOSE, 0, 0); }

  HWND buscada = nullptr;
  HWND grande = nullptr;

 private:
  std::thread hilo_;
  DWORD id_ = 0;
};

class DuenaWin32 : public ::testing::Test {
 protected:
  void SetUp() override {
    WNDCLASSEXW c{};
    c.cbSize = sizeof c;
    c.lpfnWndProc = DefWindowProcW;
    c.hInstance = GetModuleHandleW(nullptr);
    c.lpszClassName = kClase;
    RegisterClassExW(&c);
    control_ = crear({100, 50, 900, 230});
    ASSERT_NE(control_, nullptr);
  }
  void TearDown() override {
    if (IsWindow(control_)) DestroyWindow(control_);
  }
  HWND control_ = nullptr;
};

TEST_F(DuenaWin32, LaDelProcesoDondeSeColocoPasaASerDuenaYAlCerrarseLaDeControlSigue) {
  const RECT donde{100, 230, 900, 930};
  VentanasAjenas edge(donde);
  ASSERT_NE(edge.buscada, nullptr);
  const DWORD propio = GetCurrentProcessId();

  // Otro proceso: ninguna es suya y la ventana de control sigue sin dueña.
  EXPECT_EQ(ponerBajoDuena(control_, propio + 4, {100, 230, 800, 700}, 1.0), nullptr);
  EXPECT_EQ(GetWindow(control_, GW_OWNER), nullptr);

  // En píxeles independientes, con dos físicos por cada uno: la que está en ese marco, no la
  // más grande (ni la propia, que también es de este proceso).
  EXPECT_EQ(ponerBajoDuena(control_, propio, {50, 115, 400, 350}, 2.0), edge.buscada);
  EXPECT_EQ(GetWindow(control_, GW_OWNER), edge.buscada);

  // Edge cierra su ventana: la de control no se destruye con ella y se queda sin dueña.
  edge.cerrarBuscada();
  ASSERT_FALSE(IsWindow(edge.buscada));
  EXPECT_TRUE(IsWindow(control_));
  EXPECT_EQ(GetWindow(control_, GW_OWNER), nullptr);
  // Si una comprobación falló y quedó otra dueña, se suelta: al destruirla su hilo esperaría a
  // este, que espera a aquel.
  SetWindowLongPtrW(control_, GWLP_HWNDPARENT, 0);
}

}  // namespace
}  // namespace trovak::browser22
