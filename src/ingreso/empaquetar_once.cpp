/*
 * Builds a single-entry zip inside a libzip memory buffer and hands its bytes back as a string.
 * The buffer is held by its own reference while the archive is open on it, because the finished
 * zip can be read back only after the archive has been closed.
 */
#include "ingreso/empaquetar_once.h"

#include <zip.h>

#include <memory>

namespace trovak {

namespace {

constexpr zip_uint32_t kModoEjecutable = 0100755;  // archivo regular, rwxr-xr-x
constexpr time_t kFechaFija = 315532800;           // 1980-01-01T00:00:00Z, la primera fecha de zip

struct LiberarFuente {
  void operator()(zip_source_t* s) const { zip_source_free(s); }
};
using Fuente = std::unique_ptr<zip_source_t, LiberarFuente>;

// Lee todo el contenido de una fuente de libzip.
std::optional<std::string> leerFuente(zip_source_t* fuente) {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_source_stat(fuente, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) return std::nullopt;
  if (zip_source_open(fuente) != 0) return std::nullopt;
  std::string salida(st.size, '\0');
  const zip_int64_t n = zip_source_read(fuente, salida.data(), st.size);
  zip_source_close(fuente);
  // A short read counts as a failure, so a truncated package is not returned.
  if (n < 0 || static_cast<zip_uint64_t>(n) != st.size) return std::nullopt;
  return salida;
}

}  // namespace

std::optional<std::string> empaquetarNavegadorIngreso(std::string_view nombre, std::string_view datos) {
  zip_error_t error;
  zip_error_init(&error);
  Fuente destino(zip_source_buffer_create(nullptr, 0, 0, &error));
  zip_error_fini(&error);
  if (!destino) return std::nullopt;
  // El archivo zip libera su fuente al cerrarse: se conserva para leer lo escrito.
  zip_source_keep(destino.get());
  zip_t* z = zip_open_from_source(destino.get(), ZIP_TRUNCATE, nullptr);
  if (z == nullptr) return std::nullopt;
  // The final 0 leaves the bytes owned by the caller; libzip reads them during zip_close, so datos
  // must stay alive until then.
  zip_source_t* entrada = zip_source_buffer(z, datos.data(), datos.size(), 0);
  const std::string n(nombre);
  const zip_int64_t i = entrada ? zip_file_add(z, n.c_str(), entrada, ZIP_FL_ENC_UTF_8) : -1;
  if (i < 0) {
    // zip_file_add takes over the source only when it succeeds, so after a failure it is freed
    // here.
    if (entrada) zip_source_free(entrada);
    zip_discard(z);
    return std::nullopt;
  }
  const auto indice = static_cast<zip_uint64_t>(i);
  // zip_close goes last because it compresses and writes; if it fails, the archive is still open
  // and must be discarded. The Unix mode fills the upper 16 bits of the attributes: 0100755 is
  // 0x81ED, giving 0x81ED0000.
  if (zip_set_file_compression(z, indice, ZIP_CM_DEFLATE, 9) != 0 ||
      zip_file_set_external_attributes(z, indice, 0, ZIP_OPSYS_UNIX, kModoEjecutable << 16) != 0 ||
      zip_file_set_mtime(z, indice, kFechaFija, 0) != 0 || zip_close(z) != 0) {
    zip_discard(z);
    return std::nullopt;
  }
  return leerFuente(destino.get());
}

}  // namespace trovak
