// Tabla de las rutas de la API local y los manejadores propios del servicio.
#pragma once

#include <vector>

#include "app/enrutador.h"

namespace trovak {

class App;

// Las rutas con su método, camino exacto, límite de cuerpo y manejador; las de cuerpo JSON
// leen el cuerpo con ese mismo límite antes de llamar al manejador.
std::vector<Ruta> tablaRutas(App& app);
// Las rutas de análisis, que no dependen del estado de la aplicación (parte de tablaRutas).
std::vector<Ruta> rutasAnalisis();

// Ruta 1: la página.
Respuesta apiPagina(const Peticion& p);
// Ruta 2: el texto de identificación, 18 bytes sin fin de línea.
Respuesta apiHola(const Peticion& p);
// Ruta 16: textos de licencia y aviso de los componentes de terceros.
Respuesta apiLicenciasTerceros(const Peticion& p);

}  // namespace trovak
