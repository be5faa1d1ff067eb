#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

#include "plataforma/linux/descriptor_linux.h"

#include "plataforma/carpetas.h"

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
  // La carpeta final ha de ser una carpeta real de este usuario: en una carpeta ajena
  // otro usuario podría leer el archivo de instancia o dejar uno falso.
  struct stat st {};
  if (::lstat(carpeta.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

bool escribirArchivoPrivado(const fs::path& archivo, std::string_view datos) {
  std::string nombre = ".";
  nombre.append(archivo.filename().string()).append(".XXXXXX");
  std::string temporal = (archivo.parent_path() / nombre).string();
  const int fd = ::mkostemp(temporal.data(), O_CLOEXEC);  // se crea con 0600
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, 0600) == 0;
  const char* p = datos.data();
  std::size_t resta = datos.size();
  while (ok && resta > 0) {
    const ssize_t n = ::write(fd, p, resta);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    p += n;
    resta -= static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) ok = false;
  if (ok && ::rename(temporal.c_str(), archivo.c_str()) != 0) ok = false;
  if (!ok) ::unlink(temporal.c_str());
  return ok;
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
  bool escribir(std::string_view datos) override {
    const char* p = datos.data();
    std::size_t resta = datos.size();
    while (resta > 0) {
      const ssize_t n = ::write(fd_.fd(), p, resta);
      if (n < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      p += n;
      resta -= static_cast<std::size_t>(n);
    }
    return true;
  }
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
