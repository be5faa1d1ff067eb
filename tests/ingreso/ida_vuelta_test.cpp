// Ida y vuelta de los registros de la familia de vistas por su única descripción: lo escrito
// pasa el lector estricto, se lee igual y se vuelve a escribir con los mismos bytes.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "../apoyo/json_prueba.h"
#include "comun/descripcion_json.h"
#include "ingreso/motor_once.h"
#include "reporte_prueba.h"

namespace trovak {
namespace {

using prueba::t;

// Escribe, lee con el lector estricto y vuelve a escribir; `claves` son trozos que el texto
// debe llevar (o, con '!' delante, no llevar).
template <class T>
void idaYVuelta(const T& original, std::initializer_list<std::string_view> claves = {}) {
  const std::string texto = textoJSON(original);
  T leido{};
  const Resultado<> l = leerDocumentoJSONEstricto(texto, leido);
  ASSERT_TRUE(l.ok()) << l.error().Texto << "\n" << texto;
  EXPECT_TRUE(leido == original) << texto;
  EXPECT_EQ(textoJSON(leido), texto);
  prueba::comprobarTrozos(texto, claves);
}

NavegacionV21 navegacionCompleta() {
  NavegacionV21 n;
  n.Vista = "dashboard";
  n.InicioUTC = t("2025-03-04T10:05:31.125Z");
  n.FinUTC = t("2025-03-04T10:05:40Z");
  n.DNSMs = 0.0;
  n.TTFBMs = 120.5;
  n.Recursos = 3000;
  n.RecursosEstadoObservable = 0;
  n.RecursosLimitados = true;
  n.HTTPErroresRecursos = 0;
  n.BytesTransferidos = 1 << 30;
  n.RecursoMasLentoTipo = "script \"x\" <y>";
  n.ServerTimingTipo = "app";
  return n;
}

TEST(IdaVueltaVistas, CadaRegistroSeLeeComoSeEscribio) {
  struct Caso {
    const char* nombre;
    std::function<void()> probar;
  };
  const Caso casos[] = {
      {"petición sin tiempos",
       [] {
         idaYVuelta(PeticionVistaV21{}, {"\"duracion_ms\":null", "\"http_status\":null"});
       }},
      {"petición con respuesta",
       [] {
         idaYVuelta(
             prueba::peticion("ordenes", "ordenes", "xmlhttprequest", "2025-03-04T10:06:00Z", 12.25, 3.0));
       }},
      // Los dos conteos nulos y la marca de tope en false se omiten; los demás nulos salen null.
      {"navegación mínima",
       [] {
         idaYVuelta(NavegacionV21{}, {"!recursos_estado_observable", "!recursos_limitados",
                                      "!http_errores_recursos", "\"dom_ms\":null"});
       }},
      // Presentes, se escriben aunque valgan cero.
      {"navegación completa",
       [] {
         idaYVuelta(navegacionCompleta(), {"\"recursos_estado_observable\":0", "\"recursos_limitados\":true",
                                           "\"http_errores_recursos\":0"});
       }},
      {"informe vacío",
       [] {
         idaYVuelta(prueba::reporteVacio(), {"\"peticiones\":[]", "\"navegaciones\":[]"});
       }},
      {"informe de la fixtura",
       [] {
         ReporteVistasV21 r = prueba::reporteValido();
         r.Navegaciones.push_back(navegacionCompleta());
         r.FinUTC = t("2025-03-04T10:07:10Z");  // la fixtura lo da con +00:00; se escribe con Z
         idaYVuelta(r);
       }},
      {"estado sin informe",
       [] {
         idaYVuelta(EstadoOnce{false, "inactivo", {}, "nota", true, ""}, {"!reporte", "!motivo"});
       }},
      {"estado con informe",
       [] {
         idaYVuelta(EstadoOnce{false, "detenido", prueba::reporteVacio(), "", false, "Falta la pantalla."},
                    {"\"motivo\":\"Falta la pantalla.\""});
       }},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    c.probar();
  }
}

}  // namespace
}  // namespace trovak
