#include "ingreso/paquete_once.h"

#include <zip.h>

#include <algorithm>
#include <memory>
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
// Clase de archivo en el modo Unix de los atributos externos (bits altos).
constexpr std::uint32_t kMascaraClase = 0170000;
constexpr std::uint32_t kClaseRegular = 0100000;
// Atributos de los sistemas tipo DOS y Windows (bits bajos) que marcan algo que no es un
// archivo regular: carpeta, dispositivo y punto de reanálisis (enlace o unión de NTFS).
constexpr std::uint32_t kAtributosEspeciales = 0x10 | 0x40 | 0x400;
constexpr std::size_t kBloqueCopia = 65536;

struct CerrarZip {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct CerrarEntrada {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};
using Zip = std::unique_ptr<zip_t, CerrarZip>;
using Entrada = std::unique_ptr<zip_file_t, CerrarEntrada>;

Zip abrir(std::string_view paquete) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* fuente = zip_source_buffer_create(paquete.data(), paquete.size(), 0, &error);
  zip_t* z = fuente ? zip_open_from_source(fuente, ZIP_RDONLY, &error) : nullptr;
  if (z == nullptr && fuente != nullptr) zip_source_free(fuente);
  zip_error_fini(&error);
  return Zip(z);
}

struct EntradaPaquete {
  zip_uint64_t indice;
  std::string nombre;
  zip_uint64_t tamano;
};

// Clase de una entrada por sus atributos externos, diga lo que diga el sistema que la creó:
// muchos lectores toman el modo Unix de los bits altos venga de donde venga, así que un
// enlace que dice venir de otro sistema sigue siendo un enlace. Los bits bajos no pueden
// marcar nada especial; los altos, en un paquete de Unix, son el modo de un archivo regular,
// y en el de otro sistema van a cero o también lo son.
bool esArchivoRegular(zip_uint8_t sistema, zip_uint32_t atributos) {
  if ((atributos & kAtributosEspeciales) != 0) return false;
  const std::uint32_t modo = atributos >> 16;
  if (modo == 0 && sistema != ZIP_OPSYS_UNIX) return true;
  return (modo & kMascaraClase) == kClaseRegular;
}

// Pasos 1 a 7: todo lo que se puede comprobar sin descomprimir.
std::optional<std::vector<EntradaPaquete>> revisar(zip_t* z) {
  const auto archivos = archivosNavegadorOnce();
  const zip_int64_t n = zip_get_num_entries(z, 0);
  if (n < 0 || static_cast<std::size_t>(n) != archivos.size()) return std::nullopt;
  int largoComentario = 0;
  if (zip_get_archive_comment(z, &largoComentario, 0) != nullptr && largoComentario != 0) return std::nullopt;

  std::vector<EntradaPaquete> entradas;
  std::set<std::string, std::less<>> vistos;
  std::uint64_t total = 0;
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(n); ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(z, i, 0, &st) != 0) return std::nullopt;
    if (!(st.valid & ZIP_STAT_NAME) || !(st.valid & ZIP_STAT_SIZE)) return std::nullopt;
    const std::string nombre(st.name);
    if (std::find(archivos.begin(), archivos.end(), nombre) == archivos.end()) return std::nullopt;
    if (!vistos.insert(nombre).second) return std::nullopt;
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) return std::nullopt;
    zip_uint8_t sistema = 0;
    zip_uint32_t atributos = 0;
    if (zip_file_get_external_attributes(z, i, 0, &sistema, &atributos) != 0) return std::nullopt;
    if (!esArchivoRegular(sistema, atributos)) return std::nullopt;
    zip_uint32_t largo = 0;
    if (zip_file_get_comment(z, i, &largo, 0) != nullptr && largo != 0) return std::nullopt;
    if (st.size < 1 || st.size > kMaxPaqueteOnce) return std::nullopt;
    total += st.size;
    if (total > kMaxPaqueteOnce) return std::nullopt;
    entradas.push_back({i, nombre, st.size});
  }
  return entradas;
}

// Descomprime la entrada entera por bloques, hasta un byte más de lo declarado, y entrega
// cada bloque. true si terminó limpia (el CRC-32 se comprueba al final) con el tamaño declarado.
template <class F>
bool recorrerEntrada(zip_t* z, const EntradaPaquete& e, std::vector<char>& bloque, F&& entregar) {
  Entrada f(zip_fopen_index(z, e.indice, 0));
  if (!f) return false;
  zip_uint64_t copiados = 0;
  const zip_uint64_t tope = e.tamano + 1;
  while (copiados < tope) {
    const zip_uint64_t pedir = std::min<zip_uint64_t>(bloque.size(), tope - copiados);
    const zip_int64_t leidos = zip_fread(f.get(), bloque.data(), pedir);
    if (leidos < 0) return false;
    if (leidos == 0) break;
    if (!entregar(std::string_view(bloque.data(), static_cast<std::size_t>(leidos)))) return false;
    copiados += static_cast<zip_uint64_t>(leidos);
  }
  if (copiados != e.tamano) return false;
  return zip_fclose(f.release()) == 0;
}

}  // namespace

std::span<const std::string_view> archivosNavegadorOnce() { return plataforma::archivosNavegador(); }

std::optional<Error> extraerPayloadOnce(std::string_view a, const fs::path& carpeta) {
  const Error invalido{std::string(kErrPaqueteOnce)};
  if (a.size() < kLargoFinDirectorio || a.size() > kMaxPaqueteOnce) return invalido;
  if (!a.starts_with(kFirmaLocal)) return invalido;
  const std::string_view fin = a.substr(a.size() - kLargoFinDirectorio);
  if (!fin.starts_with(kFirmaFin) || fin[20] != '\0' || fin[21] != '\0') return invalido;
  const Zip z = abrir(a);
  if (!z) return invalido;
  const auto entradas = revisar(z.get());
  if (!entradas) return invalido;

  // Cada entrada se descomprime una vez sin escribir nada: un tamaño o un CRC-32 que no
  // cuadran se descubren antes del primer archivo.
  std::vector<char> bloque(kBloqueCopia);
  for (const EntradaPaquete& e : *entradas) {
    if (!recorrerEntrada(z.get(), e, bloque, [](std::string_view) { return true; })) return invalido;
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
        recorrerEntrada(z.get(), e, bloque, [&archivo](std::string_view b) { return archivo->escribir(b); });
    if (!archivo->cerrar() || !copiado) {
      deshacer();
      return invalido;
    }
  }
  return std::nullopt;
}

}  // namespace trovak
