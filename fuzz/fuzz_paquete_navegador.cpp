// El paquete zip del navegador privado: se comprueba y se extrae en una carpeta nueva, con cada
// lector de zip. Si se rechaza, la carpeta queda vacía; si se acepta, tiene exactamente los
// archivos del navegador.
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>

#include "comun_fuzz.h"
#include "ingreso/paquete_once.h"
#include "plataforma/carpetas.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t n) {
  using namespace trovak;
  namespace fs = std::filesystem;
  for (const AbrirZip abrir : {abrirZip, abrirZipPropio}) {
    const auto carpeta = plataforma::crearCarpetaUnica(fs::temp_directory_path(), "fuzz-paquete-");
    if (!carpeta) std::abort();
    const Resultado<> extraido = extraerPayloadOnce(fuzz::comoTexto(datos, n), *carpeta, abrir);
    std::size_t archivos = 0;
    for (const auto& e : fs::directory_iterator(*carpeta)) {
      if (!e.is_regular_file()) std::abort();
      ++archivos;
    }
    if (archivos != (extraido ? archivosNavegadorOnce().size() : 0)) std::abort();
    if (!plataforma::borrarArbol(*carpeta)) std::abort();
  }
  return 0;
}
