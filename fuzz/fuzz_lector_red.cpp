// El lector JSON de la familia de red sobre un informe de red y sobre los cuerpos de inicio,
// parada y exportación. Un informe que se lee se vuelve a escribir, y lo escrito es JSON.
#include <variant>

#include "app/api_red.h"
#include "app/lector_cuerpo.h"
#include "comun/json_sax.h"
#include "comun_fuzz.h"
#include "red/reporte_json.h"

namespace {

// Cuenta nada: solo para comprobar que un texto es un documento JSON.
class Nada final : public trovak::ManejadorJSON {
 public:
  bool nulo() override { return true; }
  bool logico(bool) override { return true; }
  bool numero(const trovak::NumeroJSON&) override { return true; }
  bool cadena(std::string&) override { return true; }
  bool abrirObjeto() override { return true; }
  bool clave(std::string&) override { return true; }
  bool cerrarObjeto() override { return true; }
  bool abrirLista() override { return true; }
  bool cerrarLista() override { return true; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t n) {
  using namespace trovak;
  const std::string_view texto = fuzz::comoTexto(datos, n);
  auto leido = leerReporte(texto);
  if (auto* r = std::get_if<ReporteV2>(&leido)) {
    Nada nada;
    if (recorrerJSON(reporteRedJSON(*r), nada) != RecorridoJSON::completo) std::abort();
  }
  const Peticion p = fuzz::peticionJSON("/api/v2/iniciar", texto);
  PeticionInicio inicio;
  (void)leerCuerpoRed(p, inicio, 4096);
  PeticionDetener detener;
  (void)leerCuerpoRed(p, detener, 1024);
  PeticionExportar exportar;
  (void)leerCuerpoRed(p, exportar, 1024);
  return 0;
}
