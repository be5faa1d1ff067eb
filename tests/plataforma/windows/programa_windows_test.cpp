// pulsometrix.exe como programa de Windows: de ventanas (sin consola propia), con el manifiesto,
// la información de versión y el icono tal como los lee el sistema. Su salida en la consola de
// quien lo arranca desde una se prueba en el banco de red (tests/red/espacios/consola_windows_test.cpp),
// que tiene pantalla para la ventana de la consola.
// clang-format off
#include <windows.h>
// clang-format on

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/fijos.h"
#include "plataforma/windows/texto_windows.h"

namespace trovak {
namespace {

namespace fs = std::filesystem;
using plataforma::utf8DesdeAncho;

const fs::path kPrograma = TROVAK_PROGRAMA_WINDOWS;

std::string leer(const fs::path& ruta) {
  std::ifstream f(ruta, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// El ejecutable cargado solo como datos, para leer sus recursos.
struct Modulo {
  HMODULE h =
      ::LoadLibraryExW(kPrograma.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ~Modulo() {
    if (h != nullptr) ::FreeLibrary(h);
  }
};

TEST(ProgramaWindows, EsUnProgramaDeVentanas) {
  const std::string pe = leer(kPrograma);
  ASSERT_GT(pe.size(), sizeof(IMAGE_DOS_HEADER));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(pe.data());
  ASSERT_EQ(dos->e_magic, IMAGE_DOS_SIGNATURE);
  ASSERT_LT(static_cast<std::size_t>(dos->e_lfanew) + sizeof(IMAGE_NT_HEADERS64), pe.size());
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(pe.data() + dos->e_lfanew);
  ASSERT_EQ(nt->Signature, IMAGE_NT_SIGNATURE);
  ASSERT_EQ(nt->OptionalHeader.Magic, IMAGE_NT_OPTIONAL_HDR64_MAGIC);
  EXPECT_EQ(nt->OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
}

// El manifiesto tal como lo entiende el cargador: un contexto de activación creado desde el
// recurso del ejecutable, con sus ajustes leídos por el sistema.
TEST(ProgramaWindows, ManifiestoQueEntiendeElSistema) {
  ACTCTXW datos{};
  datos.cbSize = sizeof datos;
  datos.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
  datos.lpSource = kPrograma.c_str();
  datos.lpResourceName = MAKEINTRESOURCEW(1);
  const HANDLE ctx = ::CreateActCtxW(&datos);
  ASSERT_NE(ctx, INVALID_HANDLE_VALUE) << "manifiesto rechazado: " << ::GetLastError();

  struct Ajuste {
    const wchar_t* espacio;
    const wchar_t* nombre;
    std::wstring valor;
  };
  const Ajuste ajustes[] = {
      {L"http://schemas.microsoft.com/SMI/2019/WindowsSettings", L"activeCodePage", L"UTF-8"},
      {L"http://schemas.microsoft.com/SMI/2016/WindowsSettings", L"dpiAwareness",
       L"PerMonitorV2, PerMonitor"},
      {nullptr, L"dpiAware", L"true/pm"},
  };
  for (const Ajuste& a : ajustes) {
    SCOPED_TRACE(utf8DesdeAncho(a.nombre).value_or("?"));
    wchar_t valor[128] = {};
    SIZE_T escrito = 0;
    ASSERT_TRUE(::QueryActCtxSettingsW(0, ctx, a.espacio, a.nombre, valor, std::size(valor), &escrito))
        << ::GetLastError();
    EXPECT_EQ(std::wstring(valor), a.valor);
  }

  ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION nivel{};
  ASSERT_TRUE(
      ::QueryActCtxW(0, ctx, nullptr, RunlevelInformationInActivationContext, &nivel, sizeof nivel, nullptr));
  EXPECT_EQ(nivel.RunLevel, ACTCTX_RUN_LEVEL_AS_INVOKER);
  EXPECT_FALSE(nivel.UiAccess);

  // Windows 10 y 11 comparten el identificador de sistema declarado. El tamaño de cada elemento
  // cambió entre versiones del sistema: se busca el identificador tras el número de elementos.
  std::vector<unsigned char> compat(1024);
  SIZE_T escritos = 0;
  ASSERT_TRUE(::QueryActCtxW(0, ctx, nullptr, CompatibilityInformationInActivationContext, compat.data(),
                             compat.size(), &escritos));
  const auto* info = reinterpret_cast<const ACTIVATION_CONTEXT_COMPATIBILITY_INFORMATION*>(compat.data());
  EXPECT_GE(info->ElementCount, 1u);
  const GUID kWindows10 = {0x8e0f7a12, 0xbfb3, 0x4fe8, {0xb9, 0xa5, 0x48, 0xfd, 0x50, 0xa1, 0x5a, 0x9a}};
  const auto* guid = reinterpret_cast<const unsigned char*>(&kWindows10);
  const auto fin = compat.begin() + static_cast<std::ptrdiff_t>(std::min<SIZE_T>(escritos, compat.size()));
  EXPECT_NE(std::search(compat.begin() + sizeof(DWORD), fin, guid, guid + sizeof kWindows10), fin);

  // Con el contexto activo, los controles comunes que se cargan son los de la versión 6 (los de
  // los estilos visuales), que el sistema guarda aparte de la versión 5 en WinSxS.
  ULONG_PTR cookie = 0;
  ASSERT_TRUE(::ActivateActCtx(ctx, &cookie));
  const HMODULE comctl = ::LoadLibraryW(L"comctl32.dll");
  ::DeactivateActCtx(0, cookie);
  ASSERT_NE(comctl, nullptr);
  wchar_t ruta[MAX_PATH] = {};
  ::GetModuleFileNameW(comctl, ruta, MAX_PATH);
  std::wstring minusculas(ruta);
  for (wchar_t& c : minusculas) c = static_cast<wchar_t>(std::towlower(c));
  EXPECT_NE(minusculas.find(L"\\winsxs\\"), std::wstring::npos) << utf8DesdeAncho(ruta).value_or("?");
  EXPECT_NE(minusculas.find(L"common-controls_6595b64144ccf1df_6."), std::wstring::npos)
      << utf8DesdeAncho(ruta).value_or("?");
  ::FreeLibrary(comctl);
  ::ReleaseActCtx(ctx);
}

TEST(ProgramaWindows, InformacionDeVersion) {
  DWORD nada = 0;
  const DWORD largo = ::GetFileVersionInfoSizeW(kPrograma.c_str(), &nada);
  ASSERT_GT(largo, 0u) << "sin información de versión";
  std::vector<unsigned char> bloque(largo);
  ASSERT_TRUE(::GetFileVersionInfoW(kPrograma.c_str(), 0, largo, bloque.data()));

  VS_FIXEDFILEINFO* fijo = nullptr;
  UINT n = 0;
  ASSERT_TRUE(::VerQueryValueW(bloque.data(), L"\\", reinterpret_cast<void**>(&fijo), &n));
  EXPECT_EQ(fijo->dwFileVersionMS, MAKELONG(3, 2));  // 2.3
  EXPECT_EQ(fijo->dwFileVersionLS, 0u);              // .0.0
  EXPECT_EQ(fijo->dwProductVersionMS, fijo->dwFileVersionMS);
  EXPECT_TRUE(fijo->dwFileFlags & VS_FF_PRERELEASE);  // piloto
  EXPECT_EQ(fijo->dwFileType, static_cast<DWORD>(VFT_APP));

  // La traducción declarada es la que nombra el bloque de textos.
  struct Traduccion {
    WORD idioma, paginaCodigos;
  }* t = nullptr;
  ASSERT_TRUE(
      ::VerQueryValueW(bloque.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&t), &n));
  ASSERT_GE(n, sizeof(Traduccion));
  wchar_t base[64];
  std::swprintf(base, std::size(base), L"\\StringFileInfo\\%04x%04x\\", t->idioma, t->paginaCodigos);
  EXPECT_EQ(PRIMARYLANGID(t->idioma), LANG_SPANISH);

  struct Campo {
    const wchar_t* clave;
    std::string valor;
  };
  const Campo campos[] = {
      {L"ProductName", std::string(kNombrePrograma)},  {L"ProductVersion", std::string(kVersionPrograma)},
      {L"FileVersion", std::string(kVersionPrograma)}, {L"CompanyName", "Trovak"},
      {L"OriginalFilename", "pulsometrix.exe"},        {L"InternalName", "pulsometrix"},
  };
  for (const Campo& c : campos) {
    SCOPED_TRACE(utf8DesdeAncho(c.clave).value_or("?"));
    wchar_t* valor = nullptr;
    ASSERT_TRUE(::VerQueryValueW(bloque.data(), (std::wstring(base) + c.clave).c_str(),
                                 reinterpret_cast<void**>(&valor), &n));
    EXPECT_EQ(utf8DesdeAncho(valor), c.valor);
  }
  wchar_t* descripcion = nullptr;
  ASSERT_TRUE(::VerQueryValueW(bloque.data(), (std::wstring(base) + L"FileDescription").c_str(),
                               reinterpret_cast<void**>(&descripcion), &n));
  EXPECT_EQ(utf8DesdeAncho(descripcion).value_or("").rfind(std::string(kNombrePrograma), 0), 0u);
}

// El grupo de iconos 1 (el que muestra el Explorador) con una imagen de 32 bits para cada tamaño;
// el sistema las convierte en iconos con transparencia en las esquinas.
TEST(ProgramaWindows, IconoEnTresTamanos) {
  Modulo m;
  ASSERT_NE(m.h, nullptr);
  const HRSRC grupo = ::FindResourceW(m.h, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14));  // RT_GROUP_ICON
  ASSERT_NE(grupo, nullptr);
  auto* dir = static_cast<PBYTE>(::LockResource(::LoadResource(m.h, grupo)));
  ASSERT_NE(dir, nullptr);
  for (const int lado : {16, 32, 48}) {
    SCOPED_TRACE(lado);
    const int id = ::LookupIconIdFromDirectoryEx(dir, TRUE, lado, lado, LR_DEFAULTCOLOR);
    ASSERT_GT(id, 0);
    const HRSRC imagen = ::FindResourceW(m.h, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(3));  // RT_ICON
    ASSERT_NE(imagen, nullptr);
    auto* bits = static_cast<PBYTE>(::LockResource(::LoadResource(m.h, imagen)));
    const auto* cabecera = reinterpret_cast<const BITMAPINFOHEADER*>(bits);
    EXPECT_EQ(cabecera->biWidth, lado);
    EXPECT_EQ(cabecera->biBitCount, 32);
    const HICON icono = ::CreateIconFromResourceEx(bits, ::SizeofResource(m.h, imagen), TRUE, 0x00030000,
                                                   lado, lado, LR_DEFAULTCOLOR);
    ASSERT_NE(icono, nullptr);
    // Dibujado sobre blanco: la esquina queda blanca (transparente) y el centro no.
    const HDC pantalla = ::GetDC(nullptr);
    const HDC dc = ::CreateCompatibleDC(pantalla);
    const HBITMAP lienzo = ::CreateCompatibleBitmap(pantalla, lado, lado);
    const HGDIOBJ antes = ::SelectObject(dc, lienzo);
    const RECT todo{0, 0, lado, lado};
    ::FillRect(dc, &todo, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
    EXPECT_TRUE(::DrawIconEx(dc, 0, 0, icono, lado, lado, 0, nullptr, DI_NORMAL));
    EXPECT_EQ(::GetPixel(dc, 0, 0), RGB(255, 255, 255));
    EXPECT_NE(::GetPixel(dc, lado / 4, lado / 4), RGB(255, 255, 255));
    ::SelectObject(dc, antes);
    ::DeleteObject(lienzo);
    ::DeleteDC(dc);
    ::ReleaseDC(nullptr, pantalla);
    ::DestroyIcon(icono);
  }
}

}  // namespace
}  // namespace trovak
