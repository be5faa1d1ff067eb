// Paquetes zip de prueba armados con libzip, con las rarezas que la comprobación rechaza, y
// parches de bytes para lo que libzip no deja escribir (tamaño declarado, CRC-32).
#pragma once

#include <zip.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace trovak::prueba {

struct EntradaZip {
  std::string nombre;
  std::string datos;
  std::string comentario;
  std::uint8_t sistema = ZIP_OPSYS_UNIX;
  std::uint32_t modo = 0100755;  // modo Unix (clase y permisos)
  bool carpeta = false;          // se añade como carpeta (zip_dir_add)
};

// Zip en memoria con las entradas dadas; vacío si libzip falló.
inline std::string armarZip(const std::vector<EntradaZip>& entradas, const std::string& comentario = "") {
  zip_source_t* destino = zip_source_buffer_create(nullptr, 0, 0, nullptr);
  zip_source_keep(destino);
  zip_t* z = zip_open_from_source(destino, ZIP_TRUNCATE, nullptr);
  for (const EntradaZip& e : entradas) {
    zip_int64_t i;
    if (e.carpeta) {
      i = zip_dir_add(z, e.nombre.c_str(), 0);
    } else {
      zip_source_t* s = zip_source_buffer(z, e.datos.data(), e.datos.size(), 0);
      i = zip_file_add(z, e.nombre.c_str(), s, 0);
      zip_set_file_compression(z, static_cast<zip_uint64_t>(i), ZIP_CM_DEFLATE, 6);
      zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(i), 0, e.sistema, e.modo << 16);
    }
    if (!e.comentario.empty()) {
      zip_file_set_comment(z, static_cast<zip_uint64_t>(i), e.comentario.data(),
                           static_cast<zip_uint16_t>(e.comentario.size()), 0);
    }
  }
  if (!comentario.empty())
    zip_set_archive_comment(z, comentario.data(), static_cast<zip_uint16_t>(comentario.size()));
  std::string salida;
  if (zip_close(z) == 0) {
    zip_stat_t st;
    zip_source_stat(destino, &st);
    salida.resize(st.size);
    zip_source_open(destino);
    zip_source_read(destino, salida.data(), st.size);
    zip_source_close(destino);
  } else {
    zip_discard(z);
  }
  zip_source_free(destino);
  return salida;
}

// Suma `delta` al entero de 32 bits (little-endian) en `desplazamiento` de cada cabecera con
// la firma dada: "PK\x03\x04" (local) o "PK\x01\x02" (directorio central).
inline void parchear32(std::string& zip, std::string_view firma, std::size_t desplazamiento,
                       std::int64_t delta) {
  for (std::size_t p = zip.find(firma); p != std::string::npos; p = zip.find(firma, p + 1)) {
    std::uint32_t v;
    std::memcpy(&v, zip.data() + p + desplazamiento, 4);
    v = static_cast<std::uint32_t>(v + delta);
    std::memcpy(zip.data() + p + desplazamiento, &v, 4);
  }
}

// Tamaño sin comprimir declarado (en la cabecera local y en la central).
inline void cambiarTamano(std::string& zip, std::int64_t delta) {
  parchear32(zip, std::string_view("PK\x03\x04", 4), 22, delta);
  parchear32(zip, std::string_view("PK\x01\x02", 4), 24, delta);
}

inline void cambiarCRC(std::string& zip) {
  parchear32(zip, std::string_view("PK\x03\x04", 4), 14, 1);
  parchear32(zip, std::string_view("PK\x01\x02", 4), 16, 1);
}

}  // namespace trovak::prueba
