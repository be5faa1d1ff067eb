#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

#include "plataforma/carpetas.h"
#include "plataforma/linux/descriptor_linux.h"

namespace fs = std::filesystem;

namespace trovak::plataforma {

namespace {
// Valor de una variable de entorno que es una ruta absoluta; nullopt si falta o es relativa.
std::optional<fs::path> rutaAbsolutaDeEntorno(const char* nombre) {
  const char* v = std::getenv(nombre);
  if (v == nullptr || v[0] != '/') return std::nullopt;
  return fs::path(v);
}

bool esCarpeta(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Un archivo abierto que se puede usar: regular, de este usuario y con un solo nombre (un
// enlace duro a otro archivo no lo es).
bool archivoPropio(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_nlink == 1;
}

// Escribe todos los bytes, aunque write escriba por partes o lo interrumpa una señal.
bool escribirTodo(int fd, std::string_view datos) {
  const char* p = datos.data();
  std::size_t resta = datos.size();
  while (resta > 0) {
    const ssize_t n = ::write(fd, p, resta);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    resta -= static_cast<std::size_t>(n);
  }
  return true;
}

class ArchivoRegistroLinux final : public ArchivoRegistro {
 public:
  explicit ArchivoRegistroLinux(Descriptor fd) : fd_(std::move(fd)) {}
  void escribir(std::string_view linea) override { escribirTodo(fd_.fd(), linea); }

 private:
  Descriptor fd_;
};
}  // namespace

std::optional<fs::path> carpetaCacheUsuario() {
  // XDG: una ruta relativa en XDG_CACHE_HOME no vale y se ignora.
  if (auto xdg = rutaAbsolutaDeEntorno("XDG_CACHE_HOME")) return xdg;
  if (auto home = rutaAbsolutaDeEntorno("HOME")) return *home / ".cache";
  return std::nullopt;
}

fs::path carpetaTemporal() {
  std::error_code ec;
  fs::path t = fs::temp_directory_path(ec);
  return ec ? fs::path("/tmp") : t;
}

bool crearCarpetaPrivada(const fs::path& carpeta) {
  fs::path actual;
  for (const auto& parte : carpeta) {
    actual /= parte;
    if (parte.empty() || esCarpeta(actual)) continue;
    if (::mkdir(actual.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  // La carpeta final ha de ser una carpeta real de este usuario en la que nadie más pueda
  // escribir: en otra, un usuario distinto podría leer el archivo de instancia, dejar uno
  // falso o poner un enlace en lugar del registro. Se abre sin seguir un enlace y los
  // permisos se ajustan sobre la carpeta abierta.
  const Descriptor fd(::open(carpeta.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (!fd || ::fstat(fd.fd(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
  return (st.st_mode & 077) == 0 || ::fchmod(fd.fd(), 0700) == 0;
}

bool escribirArchivoPrivado(const fs::path& archivo, std::string_view datos) {
  std::string nombre = ".";
  nombre.append(archivo.filename().string()).append(".XXXXXX");
  std::string temporal = (archivo.parent_path() / nombre).string();
  const int fd = ::mkostemp(temporal.data(), O_CLOEXEC);  // se crea con 0600
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, 0600) == 0 && escribirTodo(fd, datos);
  if (::close(fd) != 0) ok = false;
  if (ok && ::rename(temporal.c_str(), archivo.c_str()) != 0) ok = false;
  if (!ok) ::unlink(temporal.c_str());
  return ok;
}

std::optional<std::string> leerArchivoPrivado(const fs::path& archivo, std::size_t limite) {
  // Sin O_NONBLOCK, abrir una FIFO para leer se quedaría esperando a quien escriba.
  const Descriptor fd(::open(archivo.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd || !archivoPropio(fd.fd())) return std::nullopt;
  std::string datos(limite + 1, '\0');
  std::size_t leidos = 0;
  while (leidos < datos.size()) {
    const ssize_t n = ::read(fd.fd(), datos.data() + leidos, datos.size() - leidos);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    leidos += static_cast<std::size_t>(n);
  }
  if (leidos > limite) return std::nullopt;
  datos.resize(leidos);
  return datos;
}

std::unique_ptr<ArchivoRegistro> abrirArchivoRegistro(const fs::path& archivo,
                                                      std::uintmax_t umbralRotacion) {
  struct stat st {};
  if (::lstat(archivo.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
      static_cast<std::uintmax_t>(st.st_size) > umbralRotacion) {
    fs::path anterior = archivo;
    anterior += ".anterior";
    ::rename(archivo.c_str(), anterior.c_str());  // un fallo se ignora
  }
  // Un enlace, una FIFO o un archivo ajeno no se usan: el registro queda en la salida de error.
  Descriptor fd(
      ::open(archivo.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
  if (!fd || !archivoPropio(fd.fd()) || ::fchmod(fd.fd(), 0600) != 0) return nullptr;
  return std::make_unique<ArchivoRegistroLinux>(std::move(fd));
}

std::optional<fs::path> crearCarpetaUnica(const fs::path& base, std::string_view prefijo) {
  std::string plantilla = (base / std::string(prefijo)).string() + "XXXXXX";
  if (::mkdtemp(plantilla.data()) == nullptr) return std::nullopt;  // mkdtemp la crea con 0700
  return fs::path(plantilla);
}

bool borrarArbol(const fs::path& carpeta) {
  // remove_all no sigue enlaces: un enlace dentro de la carpeta se quita, no su destino.
  std::error_code ec;
  fs::remove_all(carpeta, ec);
  return fs::symlink_status(carpeta, ec).type() == fs::file_type::not_found;
}

namespace {

class ArchivoNuevoLinux final : public ArchivoNuevo {
 public:
  explicit ArchivoNuevoLinux(Descriptor fd) : fd_(std::move(fd)) {}
  bool escribir(std::string_view datos) override { return escribirTodo(fd_.fd(), datos); }
  bool cerrar() override {
    const int fd = fd_.soltar();  // close no se repite aunque falle
    return fd >= 0 && ::close(fd) == 0;
  }

 private:
  Descriptor fd_;
};

}  // namespace

std::unique_ptr<ArchivoNuevo> ArchivoNuevo::crear(const fs::path& ruta, bool ejecutable) {
  const mode_t modo = ejecutable ? 0700 : 0600;
  Descriptor fd(::open(ruta.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, modo));
  if (!fd) return nullptr;
  // La máscara del proceso puede quitar bits al crear: se fija el modo exacto.
  if (::fchmod(fd.fd(), modo) != 0) {
    ::unlink(ruta.c_str());
    return nullptr;
  }
  return std::make_unique<ArchivoNuevoLinux>(std::move(fd));
}

}  // namespace trovak::plataforma
