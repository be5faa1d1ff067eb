// Lector de zip propio sobre zlib (inflate en crudo y crc32). Lee el fin del directorio
// central, el directorio entero y la cabecera local de cada entrada antes de dar nada por
// bueno, y rechaza todo lo que un paquete no necesita o que dos lectores podrían entender
// distinto: zip64, varios discos, cifrado, métodos que no son deflate ni "sin compresión",
// un directorio que no acaba justo donde empieza su fin, una cabecera local que no repite el
// nombre, el método o los tamaños de la central, y entradas que se solapan.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "ingreso/lector_zip.h"

namespace trovak {

namespace {

constexpr std::uint32_t kFirmaLocal = 0x04034b50;
constexpr std::uint32_t kFirmaCentral = 0x02014b50;
constexpr std::uint32_t kFirmaFin = 0x06054b50;
constexpr std::size_t kLargoLocal = 30;
constexpr std::size_t kLargoCentral = 46;
constexpr std::size_t kLargoFin = 22;
constexpr std::uint16_t kSinCompresion = 0;
constexpr std::uint16_t kDeflate = 8;
constexpr std::uint16_t kBitCifrado = 0x0001;
constexpr std::uint16_t kBitDescriptor = 0x0008;  // CRC y tamaños tras los datos
constexpr std::uint16_t kBitCifradoFuerte = 0x0040;
constexpr std::uint16_t kBitCabeceraOculta = 0x2000;
constexpr std::uint16_t kExtraZip64 = 0x0001;
constexpr std::size_t kBloque = 65536;

std::uint16_t leer16(std::string_view z, std::size_t p) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(z[p]) | static_cast<unsigned char>(z[p + 1])
                                                                           << 8);
}
std::uint32_t leer32(std::string_view z, std::size_t p) {
  return static_cast<std::uint32_t>(leer16(z, p)) | static_cast<std::uint32_t>(leer16(z, p + 2)) << 16;
}

struct Entrada {
  DatosEntradaZip datos;
  std::uint16_t banderas = 0;
  std::uint16_t metodo = 0;
  std::uint32_t crc = 0;
  std::uint32_t comprimido = 0;
  std::uint32_t local = 0;      // posición de la cabecera local
  std::size_t inicioDatos = 0;  // tras la cabecera local
};

// Campo extra bien formado (bloques de id, largo y datos que lo llenan justo) y sin zip64.
bool extraValido(std::string_view extra) {
  std::size_t p = 0;
  while (p < extra.size()) {
    if (extra.size() - p < 4) return false;
    const std::uint16_t id = leer16(extra, p);
    const std::size_t largo = leer16(extra, p + 2);
    if (id == kExtraZip64 || extra.size() - p - 4 < largo) return false;
    p += 4 + largo;
  }
  return true;
}

// El registro de fin: el último cuyo comentario llega justo al final del archivo.
std::optional<std::size_t> buscarFin(std::string_view z) {
  if (z.size() < kLargoFin) return std::nullopt;
  const std::size_t desde = z.size() - kLargoFin;
  const std::size_t hasta = desde > 0xFFFF ? desde - 0xFFFF : 0;
  for (std::size_t p = desde + 1; p-- > hasta;) {
    if (leer32(z, p) == kFirmaFin && p + kLargoFin + leer16(z, p + 20) == z.size()) return p;
  }
  return std::nullopt;
}

class LectorPropio final : public LectorZip {
 public:
  // nullptr si algo del directorio o de las cabeceras locales no cuadra.
  static std::unique_ptr<LectorPropio> abrir(std::string_view z) {
    auto l = std::unique_ptr<LectorPropio>(new LectorPropio(z));
    return l->revisar() ? std::move(l) : nullptr;
  }

  std::size_t entradas() const override { return entradas_.size(); }
  std::size_t largoComentario() const override { return largoComentario_; }
  std::optional<DatosEntradaZip> entrada(std::size_t i) const override {
    if (i >= entradas_.size()) return std::nullopt;
    return entradas_[i].datos;
  }

  std::optional<std::uint64_t> leer(std::size_t i, std::uint64_t tope,
                                    const std::function<bool(std::string_view)>& entregar) override {
    if (i >= entradas_.size()) return std::nullopt;
    const Entrada& e = entradas_[i];
    const std::string_view datos = z_.substr(e.inicioDatos, e.comprimido);
    std::uint64_t entregados = 0;
    uLong crc = crc32(0, nullptr, 0);
    const auto dar = [&](const char* p, std::size_t n) {
      crc = crc32(crc, reinterpret_cast<const Bytef*>(p), static_cast<uInt>(n));
      entregados += n;
      return entregar(std::string_view(p, n));
    };
    bool completa = false;
    if (e.metodo == kSinCompresion) {
      while (entregados < datos.size() && entregados < tope) {
        const std::size_t n = static_cast<std::size_t>(
            std::min<std::uint64_t>({kBloque, datos.size() - entregados, tope - entregados}));
        if (!dar(datos.data() + entregados, n)) return std::nullopt;
      }
      completa = entregados == datos.size();
    } else {
      auto r = inflar(datos, tope, dar);
      if (!r) return std::nullopt;
      completa = *r;
    }
    if (completa && crc != e.crc) return std::nullopt;
    return entregados;
  }

 private:
  explicit LectorPropio(std::string_view z) : z_(z) {}

  // Descomprime hasta el fin del flujo o hasta el tope. true si llegó al fin del flujo justo al
  // acabar los datos comprimidos; false si se paró en el tope; nullopt si el flujo está dañado.
  template <class F>
  std::optional<bool> inflar(std::string_view datos, std::uint64_t tope, F& dar) {
    z_stream s{};
    if (inflateInit2(&s, -MAX_WBITS) != Z_OK) return std::nullopt;
    struct Fin {
      z_stream* s;
      ~Fin() { inflateEnd(s); }
    } fin{&s};
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(datos.data()));
    s.avail_in = static_cast<uInt>(datos.size());
    std::vector<char> salida(kBloque);
    std::uint64_t hechos = 0;
    while (hechos < tope) {
      const std::size_t pedir = static_cast<std::size_t>(std::min<std::uint64_t>(kBloque, tope - hechos));
      s.next_out = reinterpret_cast<Bytef*>(salida.data());
      s.avail_out = static_cast<uInt>(pedir);
      const int r = inflate(&s, Z_NO_FLUSH);
      const std::size_t n = pedir - s.avail_out;
      if (r != Z_OK && r != Z_STREAM_END) return std::nullopt;  // dañado, o cortado antes del fin
      if (n > 0 && !dar(salida.data(), n)) return std::nullopt;
      hechos += n;
      if (r == Z_STREAM_END) return s.avail_in == 0 ? std::optional<bool>(true) : std::nullopt;
    }
    return false;
  }

  bool revisar() {
    const auto fin = buscarFin(z_);
    if (!fin) return false;
    const std::size_t f = *fin;
    const std::uint16_t disco = leer16(z_, f + 4), discoDirectorio = leer16(z_, f + 6);
    const std::uint16_t enDisco = leer16(z_, f + 8), total = leer16(z_, f + 10);
    const std::uint32_t largoDirectorio = leer32(z_, f + 12), inicioDirectorio = leer32(z_, f + 16);
    largoComentario_ = leer16(z_, f + 20);
    if (disco != 0 || discoDirectorio != 0 || enDisco != total || total == 0xFFFF) return false;
    if (largoDirectorio == 0xFFFFFFFF || inicioDirectorio == 0xFFFFFFFF) return false;
    if (static_cast<std::uint64_t>(inicioDirectorio) + largoDirectorio != f) return false;

    std::size_t p = inicioDirectorio;
    for (std::uint16_t i = 0; i < total; ++i) {
      Entrada e;
      if (!leerCentral(p, inicioDirectorio + largoDirectorio, e) || !leerLocal(e, inicioDirectorio))
        return false;
      entradas_.push_back(std::move(e));
    }
    if (p != f) return false;
    return sinSolapes(inicioDirectorio);
  }

  // Cabecera central en `p`, que avanza tras ella; sin pasar de `limite`.
  bool leerCentral(std::size_t& p, std::size_t limite, Entrada& e) {
    if (limite - p < kLargoCentral || leer32(z_, p) != kFirmaCentral) return false;
    e.datos.sistema = static_cast<std::uint8_t>(z_[p + 5]);
    e.banderas = leer16(z_, p + 8);
    e.metodo = leer16(z_, p + 10);
    e.crc = leer32(z_, p + 16);
    e.comprimido = leer32(z_, p + 20);
    const std::uint32_t tamano = leer32(z_, p + 24);
    const std::size_t largoNombre = leer16(z_, p + 28), largoExtra = leer16(z_, p + 30);
    e.datos.largoComentario = leer16(z_, p + 32);
    const std::uint16_t discoInicio = leer16(z_, p + 34);
    e.datos.atributos = leer32(z_, p + 38);
    e.local = leer32(z_, p + 42);
    const std::size_t largo = kLargoCentral + largoNombre + largoExtra + e.datos.largoComentario;
    if (limite - p < largo) return false;
    e.datos.nombre = std::string(z_.substr(p + kLargoCentral, largoNombre));
    if (!extraValido(z_.substr(p + kLargoCentral + largoNombre, largoExtra))) return false;
    e.datos.tamano = tamano;
    e.datos.cifrada = (e.banderas & (kBitCifrado | kBitCifradoFuerte)) != 0;
    if (discoInicio != 0 || (e.banderas & kBitCabeceraOculta) != 0) return false;
    if (e.metodo != kSinCompresion && e.metodo != kDeflate) return false;
    if (e.metodo == kSinCompresion && e.comprimido != tamano) return false;
    if (tamano == 0xFFFFFFFF || e.comprimido == 0xFFFFFFFF || e.local == 0xFFFFFFFF) return false;
    p += largo;
    return true;
  }

  // La cabecera local repite lo que dice la central y sus datos caben antes del directorio.
  bool leerLocal(Entrada& e, std::size_t inicioDirectorio) {
    const std::size_t p = e.local;
    if (p > inicioDirectorio || inicioDirectorio - p < kLargoLocal || leer32(z_, p) != kFirmaLocal)
      return false;
    const std::uint16_t banderas = leer16(z_, p + 6);
    const std::size_t largoNombre = leer16(z_, p + 26), largoExtra = leer16(z_, p + 28);
    if (banderas != e.banderas || leer16(z_, p + 8) != e.metodo) return false;
    // CRC y tamaños: los de la central; con descriptor de datos, la local puede llevar ceros en
    // lugar de cada uno (libarchive deja así el CRC y el tamaño comprimido).
    const std::array<std::uint32_t, 3> local = {leer32(z_, p + 14), leer32(z_, p + 18), leer32(z_, p + 22)};
    const std::array<std::uint32_t, 3> central = {e.crc, e.comprimido,
                                                  static_cast<std::uint32_t>(e.datos.tamano)};
    for (std::size_t k = 0; k < local.size(); ++k) {
      if (local[k] != central[k] && !((banderas & kBitDescriptor) && local[k] == 0)) return false;
    }
    e.inicioDatos = p + kLargoLocal + largoNombre + largoExtra;
    if (e.inicioDatos > inicioDirectorio || inicioDirectorio - e.inicioDatos < e.comprimido) return false;
    if (z_.substr(p + kLargoLocal, largoNombre) != e.datos.nombre) return false;
    return extraValido(z_.substr(p + kLargoLocal + largoNombre, largoExtra));
  }

  // Cada entrada (cabecera local y datos) en su propio tramo: nada de datos compartidos.
  bool sinSolapes(std::size_t inicioDirectorio) const {
    std::vector<std::pair<std::size_t, std::size_t>> tramos;
    for (const Entrada& e : entradas_) tramos.emplace_back(e.local, e.inicioDatos + e.comprimido);
    std::sort(tramos.begin(), tramos.end());
    for (std::size_t i = 0; i + 1 < tramos.size(); ++i) {
      if (tramos[i].second > tramos[i + 1].first) return false;
    }
    return tramos.empty() || tramos.back().second <= inicioDirectorio;
  }

  std::string_view z_;
  std::vector<Entrada> entradas_;
  std::size_t largoComentario_ = 0;
};

}  // namespace

std::unique_ptr<LectorZip> abrirZipPropio(std::string_view zip) { return LectorPropio::abrir(zip); }

}  // namespace trovak
