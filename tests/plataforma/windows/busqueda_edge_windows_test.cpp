// Capa de plataforma de Windows: la búsqueda de Edge sobre el registro de verdad (el del
// prefijo de Wine) y un msedge.exe sustituto en una carpeta temporal. Todos los casos van en
// una sola prueba: cambian las mismas claves, que se borran al terminar.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "plataforma/busqueda_edge.h"
#include "plataforma/navegador_privado.h"
#include "plataforma/windows/texto_windows.h"

namespace trovak {
namespace {

namespace fs = std::filesystem;
using namespace plataforma;

// Claves de Edge creadas por la prueba y borradas al salir, en las dos ramas.
class RegistroDePrueba {
 public:
  RegistroDePrueba() { borrar(); }
  ~RegistroDePrueba() { borrar(); }
  void poner(HKEY rama, std::string_view clave, const wchar_t* nombre, DWORD tipo, const void* datos,
             DWORD largo) {
    HKEY k = nullptr;
    ASSERT_EQ(::RegCreateKeyExW(rama, anchoDesdeUtf8(clave)->c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                                &k, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(::RegSetValueExW(k, nombre, 0, tipo, static_cast<const BYTE*>(datos), largo), ERROR_SUCCESS);
    ::RegCloseKey(k);
  }
  void texto(HKEY rama, std::string_view clave, const wchar_t* nombre, const std::wstring& t,
             DWORD tipo = REG_SZ) {
    poner(rama, clave, nombre, tipo, t.c_str(), static_cast<DWORD>((t.size() + 1) * sizeof(wchar_t)));
  }
  void numero(HKEY rama, const wchar_t* nombre, DWORD n) {
    poner(rama, kClavePoliticasEdge, nombre, REG_DWORD, &n, sizeof n);
  }
  void borrar() {
    for (HKEY rama : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
      for (std::string_view clave : {kClaveAppPathsEdge, kClavePoliticasEdge})
        ::RegDeleteTreeW(rama, anchoDesdeUtf8(clave)->c_str());
    }
  }
};

TEST(BusquedaEdgeWindows, RegistroYArchivosDeVerdad) {
  const fs::path carpeta =
      fs::temp_directory_path() / ("trovak-edge-" + std::to_string(::GetCurrentProcessId()));
  fs::create_directories(carpeta / "sub");
  std::ofstream(carpeta / "msedge.exe") << "MZ";
  const std::wstring edge = (carpeta / "msedge.exe").wstring();
  const std::string edgeUtf8 = *utf8DesdeAncho(edge);
  RegistroDePrueba r;
  const auto fuente = fuenteSistemaEdge();

  // App Paths del usuario, entre comillas: Edge está y nada lo impide.
  r.texto(HKEY_CURRENT_USER, kClaveAppPathsEdge, nullptr, L"\"" + edge + L"\"");
  EstadoEdge e = comprobarEdge(*fuente);
  EXPECT_EQ(e.ejecutable, edgeUtf8);
  EXPECT_TRUE(e.utilizable());
  EXPECT_FALSE(e.proxyPorPolitica);
  // Lo que el programa dice en su estado: nada impide la medición.
  EXPECT_EQ(impedimentoMotorNavegador(), std::nullopt);

  // Una carpeta no es el programa; con variables sin expandir se expanden con el entorno.
  r.texto(HKEY_CURRENT_USER, kClaveAppPathsEdge, nullptr, (carpeta / "sub").wstring());
  ::SetEnvironmentVariableW(L"TROVAK_EDGE_PRUEBA", carpeta.c_str());
  r.texto(HKEY_LOCAL_MACHINE, kClaveAppPathsEdge, nullptr, L"%TROVAK_EDGE_PRUEBA%\\msedge.exe",
          REG_EXPAND_SZ);
  e = comprobarEdge(*fuente);
  EXPECT_EQ(e.ejecutable, edgeUtf8);

  // Políticas: la del usuario prohíbe, la del equipo manda.
  r.numero(HKEY_CURRENT_USER, L"RemoteDebuggingAllowed", 0);
  e = comprobarEdge(*fuente);
  EXPECT_EQ(e.impedimento, kPoliticaSinDepuracion);
  EXPECT_FALSE(e.utilizable());
  EXPECT_EQ(impedimentoMotorNavegador(), std::string(kPoliticaSinDepuracion));
  r.numero(HKEY_LOCAL_MACHINE, L"RemoteDebuggingAllowed", 1);
  r.numero(HKEY_LOCAL_MACHINE, L"DeveloperToolsAvailability", 2);
  r.texto(HKEY_CURRENT_USER, kClavePoliticasEdge, L"ProxySettings", L"{\"ProxyMode\": \"system\"}");
  e = comprobarEdge(*fuente);
  EXPECT_EQ(e.impedimento, kPoliticaSinHerramientas);
  EXPECT_TRUE(e.proxyPorPolitica);
  EXPECT_EQ(impedimentoMotorNavegador(), std::string(kPoliticaSinHerramientas));

  // Sin App Paths ni archivo: falta Edge (salvo que el prefijo tenga uno de verdad).
  r.borrar();
  fs::remove_all(carpeta);
  ::SetEnvironmentVariableW(L"TROVAK_EDGE_PRUEBA", nullptr);
  e = comprobarEdge(*fuente);
  if (!e.ejecutable) {
    EXPECT_EQ(e.impedimento, kSinEdge);
    EXPECT_EQ(impedimentoMotorNavegador(), std::string(kSinEdge));
  }

  // En la compilación de pruebas, TROVAK_EDGE_PRUEBA nombra el programa que hace de msedge.exe
  // registrado en App Paths del usuario: el programa lo encuentra, y las políticas del registro
  // valen igual para él.
  fs::create_directories(carpeta);
  std::ofstream(carpeta / "msedge.exe") << "MZ";
  ::SetEnvironmentVariableW(L"TROVAK_EDGE_PRUEBA", edge.c_str());
  EXPECT_EQ(comprobarEdge(*fuenteEdgeDelPrograma()).ejecutable, edgeUtf8);
  EXPECT_EQ(impedimentoMotorNavegador(), std::nullopt);
  r.numero(HKEY_LOCAL_MACHINE, L"RemoteDebuggingAllowed", 0);
  EXPECT_EQ(impedimentoMotorNavegador(), std::string(kPoliticaSinDepuracion));
  ::SetEnvironmentVariableW(L"TROVAK_EDGE_PRUEBA", nullptr);
  fs::remove_all(carpeta);
}

}  // namespace
}  // namespace trovak
