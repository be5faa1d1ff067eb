// Capa de plataforma de Windows: carpetas privadas, archivos privados, registro y borrado.
// clang-format off
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
// clang-format on

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "comun/registro.h"
#include "plataforma/carpetas.h"
#include "plataforma/codigos.h"

namespace trovak {
namespace {

namespace fs = std::filesystem;
using namespace plataforma;

// Carpeta de la prueba con letras fuera de ASCII (la ruta llega a Win32 en UTF-16).
class CarpetaTemporal {
 public:
  CarpetaTemporal() : ruta_(fs::temp_directory_path() / (L"trovak-ñandú-日本-" + texto(hexAleatorio(6)))) {
    fs::create_directories(ruta_);
  }
  ~CarpetaTemporal() {
    std::error_code ec;
    fs::remove_all(ruta_, ec);
  }
  const fs::path& ruta() const { return ruta_; }
  static std::wstring texto(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

 private:
  fs::path ruta_;
};

std::string sidPropio() {
  HANDLE t = nullptr;
  EXPECT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &t));
  char datos[512];
  DWORD largo = 0;
  EXPECT_TRUE(::GetTokenInformation(t, TokenUser, datos, sizeof datos, &largo));
  ::CloseHandle(t);
  char* texto = nullptr;
  EXPECT_TRUE(::ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(datos)->User.Sid, &texto));
  std::string s = texto;
  ::LocalFree(texto);
  return s;
}

// La DACL del objeto: protegida (no hereda) y cada entrada como "A:SID" o "D:SID".
struct Acceso {
  bool protegida = false;
  std::vector<std::string> entradas;
};
Acceso leerAcceso(const fs::path& ruta) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  Acceso a;
  if (::GetNamedSecurityInfoW(ruta.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                              &dacl, nullptr, &sd) != ERROR_SUCCESS) {
    ADD_FAILURE() << "sin DACL";
    return a;
  }
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ::GetSecurityDescriptorControl(sd, &control, &revision);
  a.protegida = control & SE_DACL_PROTECTED;
  for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    ::GetAce(dacl, i, &ace);
    const auto* cabecera = static_cast<ACE_HEADER*>(ace);
    char* sid = nullptr;
    ::ConvertSidToStringSidA(&static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart, &sid);
    a.entradas.push_back((cabecera->AceType == ACCESS_ALLOWED_ACE_TYPE ? "A:" : "D:") + std::string(sid));
    ::LocalFree(sid);
  }
  ::LocalFree(sd);
  return a;
}

// SID del dueño del objeto, en texto; vacío si no se pudo leer.
std::string dueno(const fs::path& ruta) {
  PSID sid = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (::GetNamedSecurityInfoW(ruta.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &sid, nullptr,
                              nullptr, nullptr, &sd) != ERROR_SUCCESS) {
    return {};
  }
  char* texto = nullptr;
  std::string s;
  if (sid != nullptr && ::ConvertSidToStringSidA(sid, &texto)) s = texto;
  ::LocalFree(texto);
  ::LocalFree(sd);
  return s;
}

// Solo el dueño tiene acceso. Wine no guarda la DACL: la traduce a los permisos del archivo
// en Linux y al leerla añade siempre SYSTEM (S-1-5-18) y no la marca protegida; en Windows la
// DACL es exactamente la entrada del dueño, protegida.
void esperarSoloDueno(const fs::path& ruta) {
  const Acceso a = leerAcceso(ruta);
  std::vector<std::string> otras;
  bool dueno = false;
  for (const auto& e : a.entradas) {
    if (e == "A:" + sidPropio()) {
      dueno = true;
    } else if (e != "A:S-1-5-18") {
      otras.push_back(e);
    }
  }
  EXPECT_TRUE(dueno);
  EXPECT_EQ(otras, std::vector<std::string>{});
}

// Wine pone una DACL nueva sobre un archivo o carpeta que ya existe sin quitar los permisos de
// lectura de los demás en Linux (medido: 0777 queda en 0775): lo que se comprueba de un objeto
// existente solo vale en Windows. Lo creado nuevo con su DACL sí se ve bien bajo Wine.
bool bajoWine() { return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

bool tieneATodos(const fs::path& ruta) {
  const auto e = leerAcceso(ruta).entradas;
  return std::find(e.begin(), e.end(), "A:S-1-1-0") != e.end();
}

// Da a Todos (S-1-1-0) acceso total sobre `ruta`, además de lo que tenga.
void abrirATodos(const fs::path& ruta) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;OICI;FA;;;WD)", SDDL_REVISION_1,
                                                                     &sd, nullptr));
  BOOL presente = FALSE, porDefecto = FALSE;
  PACL dacl = nullptr;
  ::GetSecurityDescriptorDacl(sd, &presente, &dacl, &porDefecto);
  ASSERT_EQ(::SetNamedSecurityInfoW(const_cast<wchar_t*>(ruta.c_str()), SE_FILE_OBJECT,
                                    DACL_SECURITY_INFORMATION, nullptr, nullptr, dacl, nullptr),
            static_cast<DWORD>(ERROR_SUCCESS));
  ::LocalFree(sd);
}

void escribir(const fs::path& ruta, const std::string& datos) {
  std::ofstream f(ruta, std::ios::binary);
  f << datos;
}

std::string leer(const fs::path& ruta) {
  std::ifstream f(ruta, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// Enlace simbólico; la prueba se salta si el sistema no deja crearlos. Wine 8 devuelve éxito
// sin crear nada (medido), así que se mira que el enlace exista de verdad.
bool enlazar(const fs::path& enlace, const fs::path& destino, bool carpeta) {
  if (!::CreateSymbolicLinkW(enlace.c_str(), destino.c_str(), carpeta ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0)) {
    return false;
  }
  const DWORD a = ::GetFileAttributesW(enlace.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT);
}

TEST(CarpetasWindows, CacheDelUsuarioEsLaCarpetaLocalDeDatos) {
  const auto c = carpetaCacheUsuario();
  ASSERT_TRUE(c.has_value());
  EXPECT_TRUE(c->is_absolute());
  EXPECT_TRUE(fs::is_directory(*c));
  EXPECT_EQ(c->filename(), L"Local");
  EXPECT_TRUE(fs::is_directory(carpetaTemporal()));
}

TEST(CarpetasWindows, CarpetaPrivadaNuevaConPadresYAccesoSoloDelDueno) {
  CarpetaTemporal t;
  const fs::path c = t.ruta() / L"uno" / L"dós" / L"Trovak";
  ASSERT_TRUE(crearCarpetaPrivada(c));
  EXPECT_TRUE(fs::is_directory(c));
  esperarSoloDueno(c);
  esperarSoloDueno(t.ruta() / L"uno");
  // El dueño es el usuario, no el dueño por omisión del token (Administradores si está elevado).
  EXPECT_EQ(dueno(c), sidPropio());
  // Repetir sobre la carpeta que ya existe también vale.
  EXPECT_TRUE(crearCarpetaPrivada(c));
}

TEST(CarpetasWindows, CarpetaPropiaAbiertaATodosQuedaSoloDelDueno) {
  CarpetaTemporal t;
  const fs::path c = t.ruta() / L"abierta";
  fs::create_directory(c);
  abrirATodos(c);
  ASSERT_TRUE(tieneATodos(c));  // la prueba parte de una carpeta abierta
  ASSERT_TRUE(crearCarpetaPrivada(c));
  if (bajoWine()) GTEST_SKIP() << "Wine no quita el acceso de los demás a una carpeta existente";
  esperarSoloDueno(c);
}

TEST(CarpetasWindows, UnArchivoNoSirveDeCarpetaPrivada) {
  CarpetaTemporal t;
  escribir(t.ruta() / L"archivo", "x");
  EXPECT_FALSE(crearCarpetaPrivada(t.ruta() / L"archivo"));
  EXPECT_FALSE(crearCarpetaPrivada(t.ruta() / L"archivo" / L"dentro"));
}

// Los enlaces simbólicos: nunca se siguen.
TEST(CarpetasWindowsEnlaces, NiCarpetaPrivadaNiLecturaNiRegistroNiBorrado) {
  CarpetaTemporal t;
  const fs::path destino = t.ruta() / L"destino";
  fs::create_directory(destino);
  escribir(destino / L"a", "secreto");
  if (!enlazar(t.ruta() / L"enlace", destino, true)) GTEST_SKIP() << "sin enlaces simbólicos";
  EXPECT_FALSE(crearCarpetaPrivada(t.ruta() / L"enlace"));
  ASSERT_TRUE(enlazar(t.ruta() / L"enlace-a", destino / L"a", false));
  EXPECT_EQ(leerArchivoPrivado(t.ruta() / L"enlace-a", 100), std::nullopt);
  EXPECT_EQ(abrirArchivoRegistro(t.ruta() / L"enlace-a", 1000), nullptr);
  EXPECT_EQ(ArchivoNuevo::crear(t.ruta() / L"enlace-a", false), nullptr);
  // Borrar un árbol con un enlace dentro quita el enlace y deja su destino.
  const fs::path arbol = t.ruta() / L"árbol";
  fs::create_directories(arbol / L"sub");
  ASSERT_TRUE(enlazar(arbol / L"sub" / L"enlace", destino, true));
  EXPECT_TRUE(borrarArbol(arbol));
  EXPECT_EQ(leer(destino / L"a"), "secreto");
}

TEST(CarpetasWindows, ArchivoPrivadoReemplazaAlAnteriorYSeLeeConLimite) {
  CarpetaTemporal t;
  const fs::path a = t.ruta() / L"instancia-ñ.json";
  escribir(a, "viejo contenido más largo");
  abrirATodos(a);
  ASSERT_TRUE(tieneATodos(a));
  ASSERT_TRUE(escribirArchivoPrivado(a, "nuevo"));
  EXPECT_EQ(leer(a), "nuevo");
  esperarSoloDueno(a);  // el archivo nuevo no hereda el acceso del viejo
  EXPECT_EQ(dueno(a), sidPropio());
  int archivos = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(t.ruta())) ++archivos;
  EXPECT_EQ(archivos, 1);  // no queda el temporal

  EXPECT_EQ(leerArchivoPrivado(a, 5), "nuevo");
  EXPECT_EQ(leerArchivoPrivado(a, 4), std::nullopt);
  EXPECT_EQ(leerArchivoPrivado(t.ruta() / L"falta", 100), std::nullopt);
  EXPECT_EQ(leerArchivoPrivado(t.ruta(), 100), std::nullopt);
}

TEST(CarpetasWindows, NoSeLeeUnArchivoConDosNombres) {
  CarpetaTemporal t;
  const fs::path a = t.ruta() / L"a";
  escribir(a, "secreto");
  ASSERT_TRUE(::CreateHardLinkW((t.ruta() / L"duro").c_str(), a.c_str(), nullptr));
  EXPECT_EQ(leerArchivoPrivado(t.ruta() / L"duro", 100), std::nullopt);
  EXPECT_EQ(leerArchivoPrivado(a, 100), std::nullopt);  // también el original tiene dos nombres
  fs::remove(t.ruta() / L"duro");
  EXPECT_EQ(leerArchivoPrivado(a, 100), "secreto");
}

TEST(CarpetasWindows, RegistroRotaAlPasarElUmbralYAnade) {
  CarpetaTemporal t;
  const fs::path log = t.ruta() / L"registro.log";
  fs::path anterior = log;
  anterior += L".anterior";
  escribir(log, std::string(11, 'v'));
  abrirATodos(log);
  ASSERT_TRUE(tieneATodos(log));
  {
    auto r = abrirArchivoRegistro(log, 10);
    ASSERT_NE(r, nullptr);
    r->escribir("uno\n");
  }
  EXPECT_EQ(leer(anterior), std::string(11, 'v'));
  {
    auto r = abrirArchivoRegistro(log, 10);  // 4 bytes: no rota
    ASSERT_NE(r, nullptr);
    r->escribir("dos\n");
  }
  EXPECT_EQ(leer(log), "uno\ndos\n");
  if (!bajoWine()) esperarSoloDueno(log);                 // el archivo ya existía y estaba abierto a todos
  EXPECT_EQ(abrirArchivoRegistro(t.ruta(), 0), nullptr);  // una carpeta no sirve
}

TEST(CarpetasWindows, CarpetasUnicasDistintasYPrivadas) {
  CarpetaTemporal t;
  const auto a = crearCarpetaUnica(t.ruta(), "corrida-");
  const auto b = crearCarpetaUnica(t.ruta(), "corrida-");
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  EXPECT_EQ(a->filename().wstring().rfind(L"corrida-", 0), 0u);
  EXPECT_TRUE(fs::is_directory(*a));
  esperarSoloDueno(*a);
  EXPECT_EQ(crearCarpetaUnica(t.ruta() / L"no-existe", "x"), std::nullopt);
}

TEST(CarpetasWindows, BorrarArbolConSubcarpetasYSoloLectura) {
  CarpetaTemporal t;
  const fs::path arbol = t.ruta() / L"árbol";
  fs::create_directories(arbol / L"a" / L"b");
  escribir(arbol / L"a" / L"b" / L"f", "x");
  escribir(arbol / L"solo-lectura", "x");
  ::SetFileAttributesW((arbol / L"solo-lectura").c_str(), FILE_ATTRIBUTE_READONLY);
  EXPECT_TRUE(borrarArbol(arbol));
  EXPECT_FALSE(fs::exists(arbol));
  EXPECT_TRUE(borrarArbol(arbol));  // ya no existe: nada que hacer
}

TEST(CarpetasWindows, ArchivoNuevoNoPisaNadaYQuedaSoloDelDueno) {
  CarpetaTemporal t;
  const fs::path a = t.ruta() / L"QuelmarBrowser22.exe";
  auto f = ArchivoNuevo::crear(a, true);
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(f->escribir("MZ"));
  EXPECT_TRUE(f->cerrar());
  EXPECT_EQ(leer(a), "MZ");
  esperarSoloDueno(a);
  EXPECT_EQ(ArchivoNuevo::crear(a, false), nullptr);
}

}  // namespace
}  // namespace trovak
