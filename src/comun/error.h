// Error de una comprobación, lectura o análisis: el texto en español para quien llamó, tal
// como lo contesta la API. Los cálculos devuelven std::variant<Resultado, Error>.
#pragma once

#include <string>

namespace trovak {

struct Error {
  std::string Texto;
  friend bool operator==(const Error&, const Error&) = default;
};

}  // namespace trovak
