// Lector estricto de CSV: coma como separador, comillas dobles opcionales (una comilla
// dentro de un campo entrecomillado va doblada), líneas terminadas en LF o CR LF, líneas
// vacías ignoradas y el mismo número de campos en todas las líneas. Las celdas se devuelven
// tal cual, sin recortar espacios. Cada formato de archivo decide su propio mensaje de error.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace trovak {

// Resultado de leer una línea.
enum class LecturaCSV {
  linea,            // se leyó una línea con el número de campos esperado
  fin,              // no quedan líneas
  comillas,         // comilla suelta en un campo sin comillas, o campo entrecomillado mal cerrado
  camposDistintos,  // la línea no tiene el número de campos de la primera
  demasiadosCampos  // la primera línea pasa del máximo de campos
};

// Máximo de campos de la primera línea si quien lee no da otro.
inline constexpr std::size_t kMaxCamposCSV = 4096;

class LectorCSV {
 public:
  // El texto debe seguir vivo mientras se lee. Con `campos` 0, la primera línea leída
  // (normalmente la cabecera) fija cuántos campos deben tener las demás; esa primera línea
  // admite como mucho `maxCampos`. Una línea se deja de leer en el primer campo de más, así
  // que una línea de millones de comas no reserva millones de celdas.
  explicit LectorCSV(std::string_view texto, std::size_t campos = 0, std::size_t maxCampos = kMaxCamposCSV)
      : texto_(texto), campos_(campos), maxCampos_(maxCampos) {}

  // Lee la siguiente línea no vacía en `celdas` (reutiliza su memoria). Tras un error,
  // las llamadas siguientes devuelven el mismo error.
  LecturaCSV leer(std::vector<std::string>& celdas);

  // Número de la última línea física leída (desde 1), para mensajes de diagnóstico propios.
  std::size_t numeroLinea() const { return linea_; }

 private:
  // Toma la siguiente línea física sin su fin de línea; false al final del texto.
  bool lineaFisica(std::string_view& linea);

  std::string_view texto_;
  std::size_t pos_ = 0;
  std::size_t campos_;
  std::size_t maxCampos_;
  std::size_t linea_ = 0;
  bool conSalto_ = false;                 // la última línea física terminaba en LF
  LecturaCSV error_ = LecturaCSV::linea;  // error pegajoso; `linea` = ninguno
};

}  // namespace trovak
