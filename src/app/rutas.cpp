#include "app/rutas.h"

#include "analisis/comparacion_v2.h"
#include "analisis/correlacion_v2.h"
#include "app/app.h"
#include "app/incrustado.h"
#include "comun/json_escritor.h"
#include "correlacion/correlacion_fpm.h"
#include "correlacion/correlacion_vistas.h"
#include "ingreso/analisis_vistas.h"
#include "ingreso/comparacion_vistas.h"
#include "trovak/configuracion.h"

namespace trovak {

Respuesta apiPagina(const Peticion&) {
  Respuesta r;
  r.fijarCabecera("Content-Type", "text/html; charset=utf-8");
  r.cuerpo = paginaIndex();
  return r;
}

Respuesta apiHola(const Peticion&) {
  Respuesta r;
  r.fijarCabecera("Content-Type", kTipoTexto);
  r.cuerpo = config::textoHola;
  return r;
}

Respuesta apiLicenciasTerceros(const Peticion&) {
  EscritorJSON e;
  e.abrirObjeto();
  e.campo("licencia", licenciaTerceros());
  e.campo("aviso", avisoTerceros());
  e.cerrarObjeto();
  return responderJSON(e.tomar());
}

std::vector<Ruta> tablaRutas(App& app) {
  return {
      {"GET", "/", 0, apiPagina},
      {"GET", "/api/hola", 0, apiHola},
      {"GET", "/api/v2/estado", 0, [&app](const Peticion& p) { return app.apiV2Estado(p); }},
      {"POST", "/api/v2/iniciar", 4096, [&app](const Peticion& p) { return app.apiInicioRedExclusivo(p); }},
      {"POST", "/api/v2/detener", 1024, [&app](const Peticion& p) { return app.apiV2Detener(p); }},
      {"POST", "/api/v2/exportar", 1024, [&app](const Peticion& p) { return app.apiV2Exportar(p); }},
      {"POST", "/api/v2/correlacion", 12'582'912, apiV2Correlacion},
      {"POST", "/api/v2/comparacion", 6'291'456, apiV2Comparacion},
      {"GET", "/api/v22/estado", 0, [&app](const Peticion& p) { return app.apiOnceEstado(p); }},
      {"POST", "/api/v22/iniciar", 1024, [&app](const Peticion& p) { return app.apiOnceIniciar(p); }},
      {"POST", "/api/v22/exportar", 1024, [&app](const Peticion& p) { return app.apiOnceExportar(p); }},
      {"POST", "/api/v21/analizar", 8'388'608, apiV21Analizar},
      {"POST", "/api/v21/comparar", 16'777'216, apiV21Comparar},
      {"POST", "/api/v21/correlacion", 20'971'520, apiV21Correlacion},
      {"POST", "/api/v21/correlacion-fpm", 20'971'520, apiV21CorrelacionFPM},
      {"GET", "/api/licencias", 0, apiLicenciasTerceros},
      // El cuerpo de la salida se ignora.
      {"POST", "/api/salir", 0, [&app](const Peticion& p) { return app.apiSalir(p); }},
  };
}

}  // namespace trovak
