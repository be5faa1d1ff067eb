// Paquetes zip de prueba escritos aquí mismo sobre zlib (deflate en crudo), con las rarezas que
// la comprobación rechaza, y parches de bytes para lo que un zip bien hecho no lleva (tamaño
// declarado, CRC-32). Sirven en todas las plataformas, también donde no hay libzip.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace trovak::prueba {

// Sistema que creó la entrada (byte alto de "versión hecha por").
inline constexpr std::uint8_t kSistemaDOS = 0;
inline constexpr std::uint8_t kSistemaUnix = 3;
inline constexpr std::uint8_t kSistemaMacintosh = 7;
inline constexpr std::uint8_t kSistemaNTFS = 10;

struct EntradaZip {
  std::string nombre;
  std::string datos = {};
  std::string comentario = {};
  std::uint8_t sistema = kSistemaUnix;
  std::uint32_t modo = 0100755;  // modo Unix (clase y permisos) en los 16 bits altos de los atributos
  bool carpeta = false;          // entrada de carpeta: sin datos ni compresión, atributo de carpeta
  bool sinComprimir = false;     // datos guardados tal cual (método 0) en lugar de deflate
  // CRC y tamaño comprimido en un descriptor tras los datos, con ceros en la cabecera local
  // (como los escribe libarchive).
  bool conDescriptor = false;
};

inline void poner16(std::string& s, std::uint32_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}
inline void poner32(std::string& s, std::uint32_t v) {
  poner16(s, v & 0xFFFF);
  poner16(s, v >> 16);
}

// Datos comprimidos con deflate en crudo (sin cabecera zlib), como en un zip.
inline std::string desinflar(std::string_view datos) {
  z_stream s{};
  deflateInit2(&s, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string salida(deflateBound(&s, static_cast<uLong>(datos.size())), '\0');
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(datos.data()));
  s.avail_in = static_cast<uInt>(datos.size());
  s.next_out = reinterpret_cast<Bytef*>(salida.data());
  s.avail_out = static_cast<uInt>(salida.size());
  deflate(&s, Z_FINISH);
  salida.resize(s.total_out);
  deflateEnd(&s);
  return salida;
}

// Zip en memoria con las entradas dadas, en ese orden (también nombres repetidos).
inline std::string armarZip(const std::vector<EntradaZip>& entradas, const std::string& comentario = "") {
  std::string zip, central;
  for (const EntradaZip& e : entradas) {
    const std::uint16_t metodo = e.carpeta || e.sinComprimir ? 0 : 8;
    const std::string datos = e.carpeta ? "" : e.sinComprimir ? e.datos : desinflar(e.datos);
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(e.datos.data()), static_cast<uInt>(e.datos.size())));
    const auto n = static_cast<std::uint32_t>(e.carpeta ? 0 : e.datos.size());
    const auto local = static_cast<std::uint32_t>(zip.size());
    const std::uint32_t banderas = e.conDescriptor ? 0x0008 : 0;
    const auto comprimido = static_cast<std::uint32_t>(datos.size());
    // Cabecera local: firma, versión, banderas, método, hora, fecha (1980-01-01), CRC, tamaños.
    poner32(zip, 0x04034b50);
    for (std::uint32_t v : {20u, banderas, std::uint32_t{metodo}, 0u, 0x21u}) poner16(zip, v);
    for (std::uint32_t v : {e.conDescriptor ? 0 : crc, e.conDescriptor ? 0 : comprimido, n}) poner32(zip, v);
    poner16(zip, static_cast<std::uint32_t>(e.nombre.size()));
    poner16(zip, 0);
    zip += e.nombre + datos;
    if (e.conDescriptor) {
      for (std::uint32_t v : {0x08074b50u, crc, comprimido, n}) poner32(zip, v);
    }

    poner32(central, 0x02014b50);
    poner16(central, static_cast<std::uint32_t>(e.sistema) << 8 | 20);
    for (std::uint32_t v : {20u, banderas, std::uint32_t{metodo}, 0u, 0x21u}) poner16(central, v);
    for (std::uint32_t v : {crc, comprimido, n}) poner32(central, v);
    poner16(central, static_cast<std::uint32_t>(e.nombre.size()));
    poner16(central, 0);
    poner16(central, static_cast<std::uint32_t>(e.comentario.size()));
    poner16(central, 0);
    poner16(central, 0);
    poner32(central, e.carpeta ? (040755u << 16 | 0x10) : e.modo << 16);
    poner32(central, local);
    central += e.nombre + e.comentario;
  }
  const auto inicio = static_cast<std::uint32_t>(zip.size());
  zip += central;
  poner32(zip, 0x06054b50);
  poner16(zip, 0);
  poner16(zip, 0);
  poner16(zip, static_cast<std::uint32_t>(entradas.size()));
  poner16(zip, static_cast<std::uint32_t>(entradas.size()));
  poner32(zip, static_cast<std::uint32_t>(central.size()));
  poner32(zip, inicio);
  poner16(zip, static_cast<std::uint32_t>(comentario.size()));
  return zip + comentario;
}

// Suma `delta` al entero (little-endian, de `bytes` bytes) en `desplazamiento` de cada
// cabecera con la firma dada: "PK\x03\x04" (local) o "PK\x01\x02" (directorio central).
inline void parchear(std::string& zip, std::string_view firma, std::size_t desplazamiento, std::int64_t delta,
                     int bytes = 4) {
  for (std::size_t p = zip.find(firma); p != std::string::npos; p = zip.find(firma, p + 1)) {
    std::uint32_t v = 0;
    std::memcpy(&v, zip.data() + p + desplazamiento, bytes);
    v = static_cast<std::uint32_t>(v + delta);
    std::memcpy(zip.data() + p + desplazamiento, &v, bytes);
  }
}

inline constexpr std::string_view kFirmaLocal{"PK\x03\x04", 4};
inline constexpr std::string_view kFirmaCentral{"PK\x01\x02", 4};

// Tamaño sin comprimir declarado (en la cabecera local y en la central).
inline void cambiarTamano(std::string& zip, std::int64_t delta) {
  parchear(zip, kFirmaLocal, 22, delta);
  parchear(zip, kFirmaCentral, 24, delta);
}

inline void cambiarCRC(std::string& zip) {
  parchear(zip, kFirmaLocal, 14, 1);
  parchear(zip, kFirmaCentral, 16, 1);
}

}  // namespace trovak::prueba
