#include "ingreso/paquete_once.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "plataforma/carpetas.h"
#include "plataforma/navegador_privado.h"

namespace trovak {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kLargoFinDirectorio = 22;  // registro de fin del directorio central, sin comentario
constexpr std::string_view kFirmaLocal = "PK\x03\x04";
constexpr std::string_view kFirmaFin = "PK\x05\x06";
constexpr std::uint8_t kSistemaUnix = 3;  // "versión hecha por" de un zip hecho en Unix
// Clase de archivo en el modo Unix de los atributos externos (bits altos).
constexpr std::uint32_t kMascaraClase = 0170000;
constexpr std::uint32_t kClaseRegular = 0100000;
// Atributos de los sistemas tipo DOS y Windows (bits bajos) que marcan algo que no es un
// archivo regular: carpeta, dispositivo y punto de reanálisis (enlace o unión de NTFS).
constexpr std::uint32_t kAtributosEspeciales = 0x10 | 0x40 | 0x400;

struct EntradaPaquete {
  std::size_t indice;
  std::string nombre;
  std::uint64_t tamano;
};

// Clase de una entrada por sus atributos externos, diga lo que diga el sistema que la creó:
// muchos lectores toman el modo Unix de los bits altos venga de donde venga, así que un
// enlace que dice venir de otro sistema sigue siendo un enlace. Los bits bajos no pueden
// marcar nada especial; los altos, en un paquete de Unix, son el modo de un archivo regular,
// y en el de otro sistema van a cero o también lo son.
bool esArchivoRegular(std::uint8_t sistema, std::uint32_t atributos) {
  if ((atributos & kAtributosEspeciales) != 0) return false;
  const std::uint32_t modo = atributos >> 16;
  if (modo == 0 && sistema != kSistemaUnix) return true;
  return (modo & kMascaraClase) == kClaseRegular;
}

// Pasos 1 a 7: todo lo que se puede comprobar sin descomprimir.
std::optional<std::vector<EntradaPaquete>> revisar(const LectorZip& z) {
  const auto archivos = archivosNavegadorOnce();
  if (z.entradas() != archivos.size() || z.largoComentario() != 0) return std::nullopt;

  std::vector<EntradaPaquete> entradas;
  std::set<std::string, std::less<>> vistos;
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < z.entradas(); ++i) {
    const auto e = z.entrada(i);
    if (!e) return std::nullopt;
    if (std::find(archivos.begin(), archivos.end(), e->nombre) == archivos.end()) return std::nullopt;
    if (!vistos.insert(e->nombre).second) return std::nullopt;
    if (e->cifrada || !esArchivoRegular(e->sistema, e->atributos) || e->largoComentario != 0)
      return std::nullopt;
    if (e->tamano < 1 || e->tamano > kMaxPaqueteIngreso) return std::nullopt;
    total += e->tamano;
    if (total > kMaxPaqueteIngreso) return std::nullopt;
    entradas.push_back({i, e->nombre, e->tamano});
  }
  return entradas;
}

// Descomprime la entrada entera, hasta un byte más de lo declarado, y entrega cada bloque.
// true si terminó limpia (con su CRC-32) y con el tamaño declarado.
bool recorrerEntrada(LectorZip& z, const EntradaPaquete& e,
                     const std::function<bool(std::string_view)>& entregar) {
  return z.leer(e.indice, e.tamano + 1, entregar) == e.tamano;
}

}  // namespace

std::span<const std::string_view> archivosNavegadorOnce() { return plataforma::archivosNavegador(); }

Resultado<> extraerPayloadOnce(std::string_view a, const fs::path& carpeta) {
  return extraerPayloadOnce(a, carpeta, abrirZip);
}

Resultado<> extraerPayloadOnce(std::string_view a, const fs::path& carpeta, AbrirZip abrir) {
  const Error invalido{std::string(kErrPaqueteIngreso)};
  if (a.size() < kLargoFinDirectorio || a.size() > kMaxPaqueteIngreso) return invalido;
  if (!a.starts_with(kFirmaLocal)) return invalido;
  const std::string_view fin = a.substr(a.size() - kLargoFinDirectorio);
  if (!fin.starts_with(kFirmaFin) || fin[20] != '\0' || fin[21] != '\0') return invalido;
  const std::unique_ptr<LectorZip> z = abrir(a);
  if (!z) return invalido;
  const auto entradas = revisar(*z);
  if (!entradas) return invalido;

  // Cada entrada se descomprime una vez sin escribir nada: un tamaño o un CRC-32 que no
  // cuadran se descubren antes del primer archivo.
  for (const EntradaPaquete& e : *entradas) {
    if (!recorrerEntrada(*z, e, [](std::string_view) { return true; })) return invalido;
    // Nada con ese nombre en la carpeta (tampoco un enlace); un error al mirarlo también rechaza.
    std::error_code ec;
    if (fs::symlink_status(carpeta / e.nombre, ec).type() != fs::file_type::not_found) return invalido;
  }

  std::vector<fs::path> escritos;
  const auto deshacer = [&escritos] {
    std::error_code ec;
    for (const fs::path& p : escritos) fs::remove(p, ec);
  };
  const std::string_view ejecutable = archivosNavegadorOnce().front();
  for (const EntradaPaquete& e : *entradas) {
    const fs::path ruta = carpeta / e.nombre;
    auto archivo = plataforma::ArchivoNuevo::crear(ruta, e.nombre == ejecutable);
    if (!archivo) {
      deshacer();
      return invalido;
    }
    escritos.push_back(ruta);
    const bool copiado =
        recorrerEntrada(*z, e, [&archivo](std::string_view b) { return archivo->escribir(b); });
    if (!archivo->cerrar() || !copiado) {
      deshacer();
      return invalido;
    }
  }
  return {};
}

}  // namespace trovak
