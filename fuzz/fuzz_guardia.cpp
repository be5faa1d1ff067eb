// La guardia de la API local sobre peticiones arbitrarias: Host, X-Token, método, camino y
// consulta salen de la entrada (separados por bytes 0). Con el token y el host exactos se
// admite; nada más se admite si el token no coincide.
#include <vector>

#include "app/guardia.h"
#include "comun_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t n) {
  using namespace trovak;
  const std::string_view texto = fuzz::comoTexto(datos, n);
  std::vector<std::string> partes;
  std::size_t inicio = 0;
  for (std::size_t i = 0; i <= texto.size() && partes.size() < 5; ++i) {
    if (i == texto.size() || texto[i] == '\0') {
      partes.emplace_back(texto.substr(inicio, i - inicio));
      inicio = i + 1;
    }
  }
  partes.resize(5);
  static const std::string kToken = "0123456789abcdef0123456789abcdef0123";
  const Guardia guardia(43210, kToken);
  Peticion p;
  p.Cabeceras = {{"Host", partes[0]}, {"X-Token", partes[1]}};
  p.Metodo = partes[2];
  p.Ruta = partes[3];
  p.Consulta = partes[4];
  const Acceso a = guardia.revisar(p);
  const bool hostBueno = partes[0] == "127.0.0.1:43210" || partes[0] == "localhost:43210";
  if (a == Acceso::admitido && !hostBueno) std::abort();
  if (a == Acceso::admitido && partes[1] != kToken && valorConsulta(partes[4], "t") != kToken) std::abort();
  return 0;
}
