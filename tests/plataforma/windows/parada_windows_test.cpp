// La espera de los avisos de terminar en Windows: la ventana oculta de fin de sesión.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "plataforma/parada.h"

namespace trovak {
namespace {

using namespace plataforma;
using namespace std::chrono_literals;

// El fin de sesión llega a la ventana oculta: se contesta que sí y WM_ENDSESSION espera a que
// la parada termine (o, agotado el plazo, al último recurso); WM_CLOSE pide la parada.
TEST(EsperaParadaWindows, FinDeSesionEsperaALaParada) {
  struct Caso {
    const char* nombre;
    bool terminaLaParada;
  };
  // Sin servidor gráfico Wine no crea ninguna ventana (en Windows siempre hay escritorio).
  const HWND prueba =
      ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  if (prueba == nullptr) GTEST_SKIP() << "sin servidor gráfico no hay ventanas (Wine sin DISPLAY)";
  ::DestroyWindow(prueba);
  for (const Caso c : {Caso{"la parada termina", true}, Caso{"la parada no llega", false}}) {
    SCOPED_TRACE(c.nombre);
    std::atomic<int> avisos{0}, ultimos{0};
    std::thread parada;
    {
      std::unique_ptr<EsperaParada> espera;
      espera = std::make_unique<EsperaParada>(
          [&](bool) {
            if (avisos++ == 0 && c.terminaLaParada) {
              parada = std::thread([&] {
                std::this_thread::sleep_for(200ms);
                espera->terminada();
              });
            }
          },
          [&] { ++ultimos; }, 600ms);
      const HWND v = ::FindWindowW(L"TrovakPulsometrixParada", nullptr);
      ASSERT_NE(v, nullptr);
      EXPECT_FALSE(::IsWindowVisible(v));
      EXPECT_EQ(::SendMessageW(v, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE);
      const auto inicio = std::chrono::steady_clock::now();
      ::SendMessageW(v, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
      const auto espero = std::chrono::steady_clock::now() - inicio;
      EXPECT_EQ(avisos, 1);
      if (c.terminaLaParada) {
        EXPECT_GE(espero, 150ms);
        EXPECT_LT(espero, 550ms);
        EXPECT_EQ(ultimos, 0);
      } else {
        EXPECT_GE(espero, 550ms);
        EXPECT_EQ(ultimos, 1);
      }
      ::SendMessageW(v, WM_CLOSE, 0, 0);
      EXPECT_EQ(avisos, 2);
      EXPECT_TRUE(::IsWindow(v)) << "la ventana sigue hasta que la espera se deshace";
      if (parada.joinable()) parada.join();
    }
    EXPECT_EQ(::FindWindowW(L"TrovakPulsometrixParada", nullptr), nullptr);
  }
}

}  // namespace
}  // namespace trovak
