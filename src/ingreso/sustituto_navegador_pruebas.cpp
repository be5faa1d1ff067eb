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

std::optional<std::string> leerArchivo(const std::string& ruta) {
  std::ifstream f(ruta, std::ios::binary);
  if (!f) return std::nullopt;
  std::ostringstream s;
  s << f.rdbuf();
  if (!f.good() && !f.eof()) return std::nullopt;
  return s.str();
}

// Ajustes de las pruebas que el navegador privado lee de su entorno y que atraviesan el entorno
// cerrado con que se le arranca: el motor web (chromium en Linux, el sustituto de msedge.exe en
// Windows), el registro de ese sustituto y el transporte por FIFO bajo Wine.
constexpr std::string_view kAjustesDelNavegador[] = {"TROVAK_MOTOR_NAVEGADOR_PRUEBA",
                                                     "TROVAK_CHROMIUM_PRUEBA", "TROVAK_EDGE_PRUEBA",
                                                     "TROVAK_REGISTRO_SUSTITUTO", "TROVAK_TUBO_FIFO_PRUEBA"};

std::vector<std::string> entornoDePruebas() {
  std::vector<std::string> v;
  for (const std::string_view nombre : kAjustesDelNavegador) {
    const auto valor = plataforma::variableEntorno(nombre);
    if (valor && !valor->empty() && valor->find('\0') == std::string::npos)
      v.push_back(std::string(nombre) + "=" + *valor);
  }
  return v;
}

// El motor arranca el navegador con este paquete y estos ajustes.
void usarPaquete(AjustesMotorOnce& a, std::shared_ptr<const std::string> p,
                 std::vector<std::string> entorno) {
  a.runner = [p, entorno = std::move(entorno)](const ContextoPtr& ctx, const std::string& s,
                                               const std::string& e) {
    OpcionesNavegadorOnce o;
    o.Paquete = *p;
    o.EntornoPruebas = entorno;
    return ejecutarNavegadorOnce(ctx, s, e, o);
  };
}

// Un sustituto en lugar del paquete incrustado, que no necesita pantalla.
void usarSustituto(AjustesMotorOnce& a, std::string paquete, std::vector<std::string> entorno) {
  usarPaquete(a, std::make_shared<const std::string>(std::move(paquete)), std::move(entorno));
  a.Soportado = true;
  a.Motivo.clear();
}

}  // namespace

void aplicarSustitutoNavegador(AjustesMotorOnce& a) {
  std::vector<std::string> entorno = entornoDePruebas();
  for (const std::string& v : entorno) registrar("pruebas: el navegador privado recibe " + v);
  if (auto ruta = plataforma::variableEntorno("TROVAK_NAVEGADOR_PRUEBA"); ruta && !ruta->empty()) {
    const auto programa = leerArchivo(*ruta);
    auto paquete =
        programa ? empaquetarNavegadorOnce(archivosNavegadorOnce().front(), *programa) : std::nullopt;
    if (paquete) {
      usarSustituto(a, std::move(*paquete), std::move(entorno));
      registrar("pruebas: navegador privado sustituido por " + *ruta);
    } else {
      registrar("pruebas: no se pudo empaquetar el navegador sustituto " + *ruta);
    }
  } else if (auto zip = plataforma::variableEntorno("TROVAK_PAQUETE_PRUEBA"); zip && !zip->empty()) {
    if (auto paquete = leerArchivo(*zip)) {
      usarSustituto(a, std::move(*paquete), std::move(entorno));
      registrar("pruebas: paquete del navegador privado sustituido por " + *zip);
    } else {
      registrar("pruebas: no se pudo leer el paquete sustituto " + *zip);
    }
  } else if (!entorno.empty()) {
    // El navegador incrustado, con los ajustes de las pruebas en su entorno.
    usarPaquete(a, std::make_shared<const std::string>(a.Paquete), std::move(entorno));
  }
  if (auto ms = plataforma::variableEntorno("TROVAK_PLAZO_INGRESO_PRUEBA_MS"); ms && !ms->empty()) {
    long long valor = 0;
    const auto [fin, error] = std::from_chars(ms->data(), ms->data() + ms->size(), valor);
    if (error == std::errc() && fin == ms->data() + ms->size() && valor > 0) {
      a.Plazo = std::chrono::milliseconds(valor);
      registrar("pruebas: plazo de la medición de ingreso de " + *ms + " ms");
    }
  }
}

}  // namespace trovak
