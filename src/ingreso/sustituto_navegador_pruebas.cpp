// Solo en la compilación de pruebas: el navegador privado puede sustituirse por otro
// programa para probar la medición de ingreso de punta a punta sin ventana.
#include <charconv>
#include <fstream>
#include <memory>
#include <sstream>

#include "comun/registro.h"
#include "ingreso/ajustes_ingreso.h"
#include "ingreso/empaquetar_once.h"
#include "ingreso/navegador_once.h"
#include "ingreso/paquete_once.h"
#include "plataforma/navegador_privado.h"

namespace trovak {

namespace {

// Returns nullopt when the file cannot be opened. An empty file gives an empty string instead,
// because copying nothing marks only the output stream as failed, not the input.
std::optional<std::string> leerArchivo(const std::string& ruta) {
  std::ifstream f(ruta, std::ios::binary);
  if (!f) return std::nullopt;
  std::ostringstream s;
  s << f.rdbuf();
  if (!f.good() && !f.eof()) return std::nullopt;
  return s.str();
}

// El motor arranca el navegador con este paquete en lugar del incrustado.
void usarPaquete(AjustesMotorIngreso& a, std::string paquete) {
  // The runner is called after this function has returned, so it must co-own the package bytes;
  // copies of the runner share this one buffer.
  auto p = std::make_shared<const std::string>(std::move(paquete));
  a.runner = [p](const ContextoPtr& ctx, const std::string& s, const std::string& e) {
    OpcionesNavegadorIngreso o;
    o.Paquete = *p;
    return ejecutarNavegadorOnce(ctx, s, e, o);
  };
  // Un sustituto no necesita pantalla.
  a.Soportado = true;
  a.Motivo.clear();
}

}  // namespace

void aplicarSustitutoNavegador(AjustesMotorIngreso& a) {
  // A non-empty program path takes precedence: the zip variable is then not consulted, even if
  // reading or packing the program fails. On failure the settings keep the runner they came with.
  if (auto ruta = plataforma::variableEntorno("TROVAK_NAVEGADOR_PRUEBA"); ruta && !ruta->empty()) {
    const auto programa = leerArchivo(*ruta);
    auto paquete =
        programa ? empaquetarNavegadorIngreso(archivosNavegadorOnce().front(), *programa) : std::nullopt;
    if (paquete) {
      usarPaquete(a, std::move(*paquete));
      registrar("pruebas: navegador privado sustituido por " + *ruta);
    } else {
      registrar("pruebas: no se pudo empaquetar el navegador sustituto " + *ruta);
    }
  } else if (auto zip = plataforma::variableEntorno("TROVAK_PAQUETE_PRUEBA"); zip && !zip->empty()) {
    if (auto paquete = leerArchivo(*zip)) {
      usarPaquete(a, std::move(*paquete));
      registrar("pruebas: paquete del navegador privado sustituido por " + *zip);
    } else {
      registrar("pruebas: no se pudo leer el paquete sustituto " + *zip);
    }
  }
  // Applies on its own, with or without a substitute browser.
  if (auto ms = plataforma::variableEntorno("TROVAK_PLAZO_INGRESO_PRUEBA_MS"); ms && !ms->empty()) {
    long long valor = 0;
    const auto [fin, error] = std::from_chars(ms->data(), ms->data() + ms->size(), valor);
    // The whole text must be a positive number: "1500" sets 1500 ms, while "1500ms", which stops
    // at the m, "0" and "-5" leave the deadline unchanged without a log entry.
    if (error == std::errc() && fin == ms->data() + ms->size() && valor > 0) {
      a.Plazo = std::chrono::milliseconds(valor);
      registrar("pruebas: plazo de la medición de ingreso de " + *ms + " ms");
    }
  }
}

}  // namespace trovak
