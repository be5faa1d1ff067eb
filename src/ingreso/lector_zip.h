// Lectura de un zip en memoria, para comprobar y extraer el paquete del navegador privado: la
// lista de entradas con lo que la comprobación mira y la descompresión de cada una con su
// CRC-32. Dos lectores: el de libzip (Linux) y uno propio sobre zlib, para los sistemas sin
// libzip (Windows con MinGW). El propio solo acepta lo que un paquete necesita: sin zip64, sin
// cifrado, sin varios discos, deflate o sin compresión, con cada entrada en su propio tramo.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace trovak {

// Lo que el directorio central dice de una entrada.
struct DatosEntradaZip {
  std::string nombre;
  std::uint8_t sistema = 0;     // sistema que la creó (byte alto de "versión hecha por")
  std::uint32_t atributos = 0;  // atributos externos
  std::size_t largoComentario = 0;
  std::uint64_t tamano = 0;  // sin comprimir, declarado
  bool cifrada = false;
};

class LectorZip {
 public:
  virtual ~LectorZip() = default;
  virtual std::size_t entradas() const = 0;
  virtual std::size_t largoComentario() const = 0;  // comentario del archivo entero
  // nullopt si la entrada no se pudo leer del directorio.
  virtual std::optional<DatosEntradaZip> entrada(std::size_t i) const = 0;
  // Descomprime la entrada `i` y entrega sus bytes por bloques, a lo sumo `tope` en total.
  // Devuelve cuántos entregó; nullopt si la lectura falló: datos dañados, CRC-32 distinto al
  // llegar al final, o `entregar` devolvió false. Si se para en el tope antes del final, el
  // CRC-32 no se llega a mirar (quien llama ve que el número no cuadra).
  virtual std::optional<std::uint64_t> leer(std::size_t i, std::uint64_t tope,
                                            const std::function<bool(std::string_view)>& entregar) = 0;
};

using AbrirZip = std::unique_ptr<LectorZip> (*)(std::string_view zip);

// El lector de esta plataforma; nullptr si el zip no se puede abrir. `zip` debe vivir tanto
// como el lector.
std::unique_ptr<LectorZip> abrirZip(std::string_view zip);

// El lector propio sobre zlib, en todas las plataformas.
std::unique_ptr<LectorZip> abrirZipPropio(std::string_view zip);

}  // namespace trovak
