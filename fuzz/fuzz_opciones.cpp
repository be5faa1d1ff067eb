// El analizador de la línea de órdenes: la entrada son los argumentos separados por bytes 0.
#include <string>
#include <vector>

#include "app/opciones.h"
#include "comun_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t n) {
  const std::string_view texto = trovak::fuzz::comoTexto(datos, n);
  std::vector<std::string> args;
  std::size_t inicio = 0;
  for (std::size_t i = 0; i <= texto.size(); ++i) {
    if (i == texto.size() || texto[i] == '\0') {
      args.emplace_back(texto.substr(inicio, i - inicio));
      inicio = i + 1;
    }
  }
  const auto r = trovak::analizarOpciones(args, "pulsometrix");
  // Sin código de salida, las opciones quedaron leídas; con él, hay algo que decir (o la ayuda).
  if (r.Salida && *r.Salida != 0 && *r.Salida != 2) std::abort();
  return 0;
}
