// Señal Wi-Fi en Windows: "netsh wlan show interfaces" del directorio del sistema, sin
// ventana (el arranque de hijos usa CREATE_NO_WINDOW y un trabajo que lo mata al vencer el
// plazo), y el porcentaje de la línea "Signal"/"Señal" de su salida.
#include "plataforma/windows/wifi_windows.h"

#include <windows.h>

#include <chrono>
#include <string>

#include "plataforma/senal_wifi.h"
#include "plataforma/windows/texto_windows.h"

namespace trovak::plataforma {

namespace {

using namespace std::chrono_literals;

// netsh escribe unos cientos de bytes por interfaz; más que esto no es su texto.
constexpr std::size_t kSalidaMaxima = 64 * 1024;

// Carpeta que da una función del sistema del tipo GetSystemDirectoryW.
std::optional<std::wstring> carpetaDelSistema(UINT(WINAPI* funcion)(LPWSTR, UINT)) {
  wchar_t ruta[MAX_PATH];
  const UINT n = funcion(ruta, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return std::nullopt;
  return std::wstring(ruta, n);
}

}  // namespace

std::optional<LecturaSenalWiFi> senalWiFiDe(const ContextoPtr& padre, const OrdenHijo& orden) {
  const ContextoPtr ctx = padre->hijoConTiempo(1500ms);
  std::string salida;
  bool desbordada = false;
  const ResultadoHijo r = ejecutarHijo(ctx, orden, [&](std::string_view bloque) {
    if (salida.size() + bloque.size() > kSalidaMaxima) {
      desbordada = true;
      return;
    }
    salida.append(bloque);
  });
  if (!r.exito() || desbordada) return std::nullopt;
  const std::optional<std::int64_t> pct = analizarSenalWiFiV2(salida);
  if (!pct) return std::nullopt;
  return LecturaSenalWiFi{LecturaSenalWiFi::Unidad::porcentaje, static_cast<int>(*pct)};
}

std::optional<LecturaSenalWiFi> senalWiFi(const ContextoPtr& ctx) {
  // netsh por su ruta completa (no por PATH) y con solo las variables que el sistema necesita.
  const auto sistema = carpetaDelSistema(::GetSystemDirectoryW);
  const auto windows = carpetaDelSistema(::GetWindowsDirectoryW);
  if (!sistema || !windows) return std::nullopt;
  const auto raiz = utf8DesdeAncho(*windows);
  if (!raiz) return std::nullopt;
  OrdenHijo orden;
  orden.Programa = std::filesystem::path(*sistema) / L"netsh.exe";
  orden.Argumentos = {"wlan", "show", "interfaces"};
  orden.Carpeta = *sistema;
  orden.Entorno = {"SystemRoot=" + *raiz, "windir=" + *raiz};
  // Tras su fin, la salida se cierra enseguida (el trabajo no deja procesos que la retengan);
  // la espera de los tubos solo cubre la lentitud del sistema, sin alargar mucho los 1,5 s.
  orden.EsperaTubos = 500ms;
  return senalWiFiDe(ctx, orden);
}

}  // namespace trovak::plataforma
