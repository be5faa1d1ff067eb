// El lector de zip de la plataforma donde hay libzip: abre desde memoria, sin ZIP_CHECKCONS;
// el CRC-32 de una entrada se comprueba al llegar a su final.
#include <zip.h>

#include <algorithm>
#include <vector>

#include "ingreso/lector_zip.h"

namespace trovak {

namespace {

// zip_discard closes the archive without writing anything, which suits one opened only for
// reading.
struct CerrarZip {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct CerrarEntrada {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// Owns the open archive and answers each call by asking libzip for the given index, keeping no
// copy of the directory.
class LectorLibzip final : public LectorZip {
 public:
  explicit LectorLibzip(zip_t* z) : z_(z) {}

  std::size_t entradas() const override {
    const zip_int64_t n = zip_get_num_entries(z_.get(), 0);
    return n < 0 ? 0 : static_cast<std::size_t>(n);
  }

  std::size_t largoComentario() const override {
    int largo = 0;
    if (zip_get_archive_comment(z_.get(), &largo, 0) == nullptr) return 0;
    return static_cast<std::size_t>(largo);
  }

  std::optional<DatosEntradaZip> entrada(std::size_t i) const override {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(z_.get(), i, 0, &st) != 0) return std::nullopt;
    // libzip flags which fields it filled in; without a name or a size the entry is treated as
    // unreadable.
    if (!(st.valid & ZIP_STAT_NAME) || !(st.valid & ZIP_STAT_SIZE)) return std::nullopt;
    DatosEntradaZip d;
    d.nombre = st.name;
    d.tamano = st.size;
    d.cifrada = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
    if (zip_file_get_external_attributes(z_.get(), i, 0, &d.sistema, &d.atributos) != 0) return std::nullopt;
    zip_uint32_t largo = 0;
    if (zip_file_get_comment(z_.get(), i, &largo, 0) != nullptr) d.largoComentario = largo;
    return d;
  }

  std::optional<std::uint64_t> leer(std::size_t i, std::uint64_t tope,
                                    const std::function<bool(std::string_view)>& entregar) override {
    std::unique_ptr<zip_file_t, CerrarEntrada> f(zip_fopen_index(z_.get(), i, 0));
    if (!f) return std::nullopt;
    std::vector<char> bloque(65536);
    std::uint64_t copiados = 0;
    while (copiados < tope) {
      // The request shrinks near the limit so that no more than tope bytes are delivered: with
      // tope 100000 and full reads, it asks for 65536 and then 34464.
      const zip_uint64_t pedir = std::min<zip_uint64_t>(bloque.size(), tope - copiados);
      const zip_int64_t leidos = zip_fread(f.get(), bloque.data(), pedir);
      if (leidos < 0) return std::nullopt;
      // Zero means the entry ended before the limit, which is not a failure: the smaller count is
      // returned.
      if (leidos == 0) break;
      if (!entregar(std::string_view(bloque.data(), static_cast<std::size_t>(leidos)))) return std::nullopt;
      copiados += static_cast<std::uint64_t>(leidos);
    }
    // release() keeps the deleter from closing the file a second time, and closing it by hand lets
    // an error from zip_fclose become nullopt.
    if (zip_fclose(f.release()) != 0) return std::nullopt;
    return copiados;
  }

 private:
  std::unique_ptr<zip_t, CerrarZip> z_;
};

}  // namespace

std::unique_ptr<LectorZip> abrirZip(std::string_view zip) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* fuente = zip_source_buffer_create(zip.data(), zip.size(), 0, &error);
  zip_t* z = fuente ? zip_open_from_source(fuente, ZIP_RDONLY, &error) : nullptr;
  // A successful open gives the source to the archive; after a failed one it still belongs to this
  // function and has to be freed.
  if (z == nullptr && fuente != nullptr) zip_source_free(fuente);
  zip_error_fini(&error);
  if (z == nullptr) return nullptr;
  return std::make_unique<LectorLibzip>(z);
}

}  // namespace trovak
