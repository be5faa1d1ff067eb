// clang-format off
#include <windows.h>
#include <aclapi.h>
#include <knownfolders.h>
#include <sddl.h>
#include <shlobj.h>
// clang-format on

#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include "plataforma/aleatorio.h"
#include "plataforma/carpetas.h"
#include "plataforma/codigos.h"
#include "plataforma/windows/manejador_windows.h"

namespace fs = std::filesystem;

namespace trovak::plataforma {

namespace {

// Las rutas llegan a Win32 en UTF-16 (la forma nativa de std::filesystem::path en Windows),
// así que un nombre de usuario o una carpeta con letras fuera de ASCII no se pierde.

// SID del usuario del proceso, en texto ("S-1-5-21-..."); vacío si no se pudo leer.
std::wstring sidUsuario() {
  HANDLE t = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &t)) return {};
  const Manejador token(t);
  DWORD largo = 0;
  ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &largo);
  std::vector<unsigned char> datos(largo);
  if (largo == 0 || !::GetTokenInformation(token.get(), TokenUser, datos.data(), largo, &largo)) return {};
  MemoriaLocal<wchar_t*> texto;
  if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(datos.data())->User.Sid, texto.destino())) {
    return {};
  }
  return texto.get();
}

const std::wstring& sidPropio() {
  static const std::wstring sid = sidUsuario();
  return sid;
}

// Descriptor de seguridad que da acceso total solo al usuario del proceso, sin heredar nada
// de la carpeta de arriba (DACL protegida). En una carpeta, lo heredan sus archivos y
// subcarpetas. El dueño se pone explícito: un administrador con el token elevado crea por
// omisión objetos cuyo dueño es el grupo Administradores, y esa carpeta ya no pasaría por
// propia (ni en esta corrida ni en la siguiente sin elevar).
class SeguridadPrivada {
 public:
  explicit SeguridadPrivada(bool carpeta) {
    if (sidPropio().empty()) return;
    const std::wstring sddl = L"O:" + sidPropio() + L"D:P(A;" + std::wstring(carpeta ? L"OICI" : L"") +
                              L";FA;;;" + sidPropio() + L")";
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, sd_.destino(),
                                                                nullptr)) {
      return;
    }
    sa_.nLength = sizeof sa_;
    sa_.lpSecurityDescriptor = sd_.get();
    sa_.bInheritHandle = FALSE;
  }
  bool valida() const { return sd_.get() != nullptr; }
  SECURITY_ATTRIBUTES* atributos() { return valida() ? &sa_ : nullptr; }
  // Pone esta DACL sobre el objeto abierto (necesita WRITE_DAC).
  bool aplicar(HANDLE h) const {
    BOOL presente = FALSE, porDefecto = FALSE;
    PACL dacl = nullptr;
    if (!valida() || !::GetSecurityDescriptorDacl(sd_.get(), &presente, &dacl, &porDefecto)) return false;
    return ::SetSecurityInfo(h, SE_FILE_OBJECT,
                             DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                             nullptr, dacl, nullptr) == ERROR_SUCCESS;
  }

 private:
  MemoriaLocal<PSECURITY_DESCRIPTOR> sd_;
  SECURITY_ATTRIBUTES sa_{};
};

// El dueño del objeto abierto es el usuario del proceso.
bool duenoPropio(HANDLE h) {
  PSID dueno = nullptr;
  MemoriaLocal<PSECURITY_DESCRIPTOR> sd;
  if (::GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &dueno, nullptr, nullptr, nullptr,
                        sd.destino()) != ERROR_SUCCESS ||
      dueno == nullptr) {
    return false;
  }
  MemoriaLocal<wchar_t*> texto;
  return ::ConvertSidToStringSidW(dueno, texto.destino()) && !sidPropio().empty() &&
         sidPropio() == texto.get();
}

// Abre sin seguir un enlace ni un punto de unión: se abre el propio enlace, que después se
// rechaza por sus atributos. Quien abre mira antes también los atributos de la ruta: así se
// rechaza el enlace aunque el sistema lo siguiera al abrir.
Manejador abrirSinSeguir(const fs::path& ruta, DWORD acceso, DWORD creacion, DWORD atributos,
                         SECURITY_ATTRIBUTES* sa = nullptr) {
  return Manejador(::CreateFileW(ruta.c_str(), acceso, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 sa, creacion, atributos | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

// Un archivo abierto que se puede usar: en disco (no una tubería ni un dispositivo), regular
// (ni carpeta ni enlace), con un solo nombre (un enlace duro a otro archivo no lo es) y de
// este usuario.
bool archivoPropio(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileType(h) != FILE_TYPE_DISK || !::GetFileInformationByHandle(h, &info)) return false;
  if (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) return false;
  return info.nNumberOfLinks == 1 && duenoPropio(h);
}

bool escribirTodo(HANDLE h, std::string_view datos) {
  while (!datos.empty()) {
    const DWORD trozo = static_cast<DWORD>(std::min<std::size_t>(datos.size(), 1u << 30));
    DWORD escritos = 0;
    if (!::WriteFile(h, datos.data(), trozo, &escritos, nullptr) || escritos == 0) return false;
    datos.remove_prefix(escritos);
  }
  return true;
}

// Atributos sin seguir un enlace; nullopt si no existe o no se pudo leer.
std::optional<WIN32_FILE_ATTRIBUTE_DATA> atributos(const fs::path& ruta) {
  WIN32_FILE_ATTRIBUTE_DATA a{};
  if (!::GetFileAttributesExW(ruta.c_str(), GetFileExInfoStandard, &a)) return std::nullopt;
  return a;
}

bool esCarpetaReal(const fs::path& ruta) {
  const auto a = atributos(ruta);
  return a && (a->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
         !(a->dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool noExiste(const fs::path& ruta) {
  if (::GetFileAttributesW(ruta.c_str()) != INVALID_FILE_ATTRIBUTES) return false;
  const DWORD e = ::GetLastError();
  return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND;
}

// Nombre nuevo para un temporal o una carpeta única: 12 dígitos hexadecimales de azar.
std::wstring sufijoAzar() {
  unsigned char b[6];
  if (!bytesAleatorios(b, sizeof b)) return {};
  const std::string hex = aHex(b, sizeof b);
  return std::wstring(hex.begin(), hex.end());
}

class ArchivoRegistroWindows final : public ArchivoRegistro {
 public:
  explicit ArchivoRegistroWindows(Manejador h) : h_(std::move(h)) {}
  void escribir(std::string_view linea) override { escribirTodo(h_.get(), linea); }

 private:
  Manejador h_;
};

// Borra el contenido de una carpeta real. Un enlace o punto de unión se quita sin entrar en
// él: su destino queda intacto.
void borrarContenido(const fs::path& carpeta) {
  WIN32_FIND_DATAW d{};
  HANDLE busqueda = ::FindFirstFileW((carpeta / L"*").c_str(), &d);
  if (busqueda == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring nombre = d.cFileName;
    if (nombre == L"." || nombre == L"..") continue;
    const fs::path ruta = carpeta / nombre;
    if (d.dwFileAttributes & FILE_ATTRIBUTE_READONLY) {
      ::SetFileAttributesW(ruta.c_str(), d.dwFileAttributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
    }
    const bool carpetaHija = d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
    if (carpetaHija && !(d.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) borrarContenido(ruta);
    carpetaHija ? ::RemoveDirectoryW(ruta.c_str()) : ::DeleteFileW(ruta.c_str());
  } while (::FindNextFileW(busqueda, &d));
  ::FindClose(busqueda);
}

}  // namespace

std::optional<fs::path> carpetaCacheUsuario() {
  // La carpeta de datos locales del usuario (no itinerante), p. ej. C:\Users\ana\AppData\Local.
  PWSTR ruta = nullptr;
  const HRESULT r = ::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &ruta);
  std::optional<fs::path> carpeta;
  if (SUCCEEDED(r) && ruta != nullptr && fs::path(ruta).is_absolute()) carpeta = fs::path(ruta);
  ::CoTaskMemFree(ruta);
  return carpeta;
}

fs::path carpetaTemporal() {
  std::error_code ec;
  fs::path t = fs::temp_directory_path(ec);
  if (!ec) return t;
  wchar_t windows[MAX_PATH];
  const UINT n = ::GetWindowsDirectoryW(windows, MAX_PATH);
  return (n > 0 && n < MAX_PATH) ? fs::path(windows) / L"Temp" : fs::path(L"C:\\Windows\\Temp");
}

bool crearCarpetaPrivada(const fs::path& carpeta) {
  SeguridadPrivada seguridad(true);
  if (!seguridad.valida()) return false;
  fs::path actual;
  for (const auto& parte : carpeta) {
    actual /= parte;
    if (parte.empty() || actual == actual.root_path() || actual == actual.root_name() ||
        esCarpetaReal(actual)) {
      continue;
    }
    if (!::CreateDirectoryW(actual.c_str(), seguridad.atributos()) &&
        ::GetLastError() != ERROR_ALREADY_EXISTS) {
      return false;
    }
  }
  // La carpeta final ha de ser una carpeta real (ni enlace ni punto de unión) de este usuario:
  // en otra, alguien más podría leer el archivo de instancia, dejar uno falso o poner un
  // enlace en lugar del registro. Se abre sin seguir enlaces y el acceso queda en solo el
  // dueño sobre la carpeta abierta.
  if (!esCarpetaReal(carpeta)) return false;
  const Manejador h = abrirSinSeguir(carpeta, READ_CONTROL | WRITE_DAC | FILE_READ_ATTRIBUTES, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!h || !::GetFileInformationByHandle(h.get(), &info)) return false;
  if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    return false;
  }
  return duenoPropio(h.get()) && seguridad.aplicar(h.get());
}

bool escribirArchivoPrivado(const fs::path& archivo, std::string_view datos) {
  SeguridadPrivada seguridad(false);
  const std::wstring sufijo = sufijoAzar();
  if (!seguridad.valida() || sufijo.empty()) return false;
  const fs::path temporal = archivo.parent_path() / (L"." + archivo.filename().wstring() + L"." + sufijo);
  bool ok;
  {
    // Nuevo (CREATE_NEW falla si ya existe algo con ese nombre) y ya con acceso solo del dueño.
    Manejador h(::CreateFileW(temporal.c_str(), GENERIC_WRITE, 0, seguridad.atributos(), CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h) return false;
    ok = escribirTodo(h.get(), datos);
  }
  // Renombrar sobre el anterior lo reemplaza de una vez; el archivo nuevo conserva su propia
  // seguridad.
  if (ok && !::MoveFileExW(temporal.c_str(), archivo.c_str(), MOVEFILE_REPLACE_EXISTING)) ok = false;
  if (!ok) ::DeleteFileW(temporal.c_str());
  return ok;
}

std::optional<std::string> leerArchivoPrivado(const fs::path& archivo, std::size_t limite) {
  if (const auto a = atributos(archivo); !a || (a->dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    return std::nullopt;
  }
  const Manejador h =
      abrirSinSeguir(archivo, GENERIC_READ | READ_CONTROL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
  if (!h || !archivoPropio(h.get())) return std::nullopt;
  std::string datos(limite + 1, '\0');
  std::size_t leidos = 0;
  while (leidos < datos.size()) {
    const DWORD trozo = static_cast<DWORD>(std::min<std::size_t>(datos.size() - leidos, 1u << 30));
    DWORD n = 0;
    if (!::ReadFile(h.get(), datos.data() + leidos, trozo, &n, nullptr)) return std::nullopt;
    if (n == 0) break;
    leidos += n;
  }
  if (leidos > limite) return std::nullopt;
  datos.resize(leidos);
  return datos;
}

std::unique_ptr<ArchivoRegistro> abrirArchivoRegistro(const fs::path& archivo,
                                                      std::uintmax_t umbralRotacion) {
  const auto a = atributos(archivo);
  if (a && (a->dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) return nullptr;
  if (a) {
    const std::uintmax_t tamano = (std::uintmax_t{a->nFileSizeHigh} << 32) | a->nFileSizeLow;
    if (tamano > umbralRotacion) {
      fs::path anterior = archivo;
      anterior += L".anterior";
      ::MoveFileExW(archivo.c_str(), anterior.c_str(), MOVEFILE_REPLACE_EXISTING);  // un fallo se ignora
    }
  }
  // Solo añadir al final (FILE_APPEND_DATA sin FILE_WRITE_DATA): cada escritura va al final
  // aunque otro proceso escriba a la vez. Un enlace, una tubería o un archivo ajeno no se usan:
  // el registro queda en la salida de error.
  SeguridadPrivada seguridad(false);
  Manejador h = abrirSinSeguir(archivo, FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | READ_CONTROL | WRITE_DAC,
                               OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, seguridad.atributos());
  if (!h || !archivoPropio(h.get()) || !seguridad.aplicar(h.get())) return nullptr;
  return std::make_unique<ArchivoRegistroWindows>(std::move(h));
}

std::optional<fs::path> crearCarpetaUnica(const fs::path& base, std::string_view prefijo) {
  SeguridadPrivada seguridad(true);
  if (!seguridad.valida()) return std::nullopt;
  const fs::path inicio = base / fs::path(std::string(prefijo));
  for (int intento = 0; intento < 100; ++intento) {
    const std::wstring sufijo = sufijoAzar();
    if (sufijo.empty()) return std::nullopt;
    fs::path ruta = inicio;
    ruta += sufijo;
    if (::CreateDirectoryW(ruta.c_str(), seguridad.atributos())) return ruta;
    if (::GetLastError() != ERROR_ALREADY_EXISTS) return std::nullopt;
  }
  return std::nullopt;
}

bool borrarArbol(const fs::path& carpeta) {
  if (esCarpetaReal(carpeta)) {
    borrarContenido(carpeta);
    ::RemoveDirectoryW(carpeta.c_str());
  } else if (const auto a = atributos(carpeta); a && (a->dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    // Un enlace en lugar de la carpeta: se quita el enlace, no lo que apunta.
    (a->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? ::RemoveDirectoryW(carpeta.c_str())
                                                     : ::DeleteFileW(carpeta.c_str());
  }
  return noExiste(carpeta);
}

namespace {

class ArchivoNuevoWindows final : public ArchivoNuevo {
 public:
  explicit ArchivoNuevoWindows(Manejador h) : h_(std::move(h)) {}
  bool escribir(std::string_view datos) override { return h_ && escribirTodo(h_.get(), datos); }
  bool cerrar() override {
    const HANDLE h = h_.soltar();  // CloseHandle no se repite aunque falle
    return h != nullptr && ::CloseHandle(h);
  }

 private:
  Manejador h_;
};

}  // namespace

std::unique_ptr<ArchivoNuevo> ArchivoNuevo::crear(const fs::path& ruta, bool /*ejecutable*/) {
  // En Windows poder ejecutar depende de la extensión y del permiso de ejecución, que el
  // acceso total del dueño ya incluye: no hay un bit aparte que poner.
  SeguridadPrivada seguridad(false);
  if (!seguridad.valida()) return nullptr;
  Manejador h(::CreateFileW(ruta.c_str(), GENERIC_WRITE, 0, seguridad.atributos(), CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!h) return nullptr;
  return std::make_unique<ArchivoNuevoWindows>(std::move(h));
}

}  // namespace trovak::plataforma
