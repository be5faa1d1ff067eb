// Direcciones y métodos de las peticiones que ve el navegador privado. Primer byte (impar o
// par): si ya se vio el ingreso; hasta el primer salto de línea, el método; el resto, la
// dirección. Lo que se clasifica está siempre dentro del alcance del ERP.
#include <cstdlib>
#include <string_view>

#include "comun_fuzz.h"
#include "rutas.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t n) {
  using namespace trovak::browser22;
  if (n < 1) return 0;
  const bool ingresoVisto = datos[0] & 1;
  const std::string_view resto = trovak::fuzz::comoTexto(datos + 1, n - 1);
  const std::size_t salto = resto.find('\n');
  const std::string_view metodo = salto == std::string_view::npos ? "GET" : resto.substr(0, salto);
  const std::string_view direccion = salto == std::string_view::npos ? resto : resto.substr(salto + 1);
  const bool dentro = Routes::InScope(direccion);
  if (Routes::TryScope(direccion).has_value() != dentro) std::abort();
  if (Routes::Classify(direccion, metodo, ingresoVisto) && !dentro) std::abort();
  if (Routes::Document(direccion, ingresoVisto) && !dentro) std::abort();
  if (const auto alcance = Routes::TryScope(direccion); alcance && alcance->Query)
    Routes::Tuple(*alcance->Query);
  return 0;
}
