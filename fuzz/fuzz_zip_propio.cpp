// El lector de zip propio sobre bytes cualesquiera: nunca entrega más del tope pedido, da lo
// mismo si se lee dos veces, y cuando él y libzip leen una entrada entera, dan los mismos
// bytes (los dos lectores no entienden el mismo archivo de dos maneras).
#include <algorithm>
#include <cstdlib>
#include <string>

#include "comun_fuzz.h"
#include "ingreso/lector_zip.h"

namespace {

std::optional<std::uint64_t> leerEntera(trovak::LectorZip& z, std::size_t i, std::uint64_t tope,
                                        std::string& salida) {
  return z.leer(i, tope, [&](std::string_view b) {
    salida.append(b);
    return true;
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t n) {
  using namespace trovak;
  const std::string_view zip = fuzz::comoTexto(datos, n);
  const auto propio = abrirZipPropio(zip);
  if (!propio) return 0;
  const auto otro = abrirZip(zip);
  for (std::size_t i = 0; i < propio->entradas(); ++i) {
    const auto e = propio->entrada(i);
    if (!e) std::abort();
    const std::uint64_t tope = std::min<std::uint64_t>(e->tamano, 1u << 20) + 1;
    std::string a, b;
    const auto r = leerEntera(*propio, i, tope, a);
    if (r && (*r > tope || *r != a.size())) std::abort();
    if (leerEntera(*propio, i, tope, b) != r || a != b) std::abort();
    if (!otro || !r || *r != e->tamano) continue;
    std::string c;
    const auto rOtro = leerEntera(*otro, i, tope, c);
    if (rOtro && *rOtro == e->tamano && c != a) std::abort();
  }
  return 0;
}
