#include "app/rutas.h"

#include "app/api_analisis.h"
#include "app/api_sesion.h"
#include "app/app.h"
#include "app/guardia.h"
#include "app/incrustado.h"
#include "app/limites_cuerpo.h"
#include "comun/json_escritor.h"
#include "trovak/configuracion.h"

namespace trovak {

Respuesta apiPagina(const Peticion&) {
  Respuesta r;
  r.fijarCabecera("Content-Type", "text/html; charset=utf-8");
  r.Cuerpo = paginaIndex();
  return r;
}

Respuesta apiHola(const Peticion&) {
  Respuesta r;
  r.fijarCabecera("Content-Type", kTipoTexto);
  r.Cuerpo = config::textoHola;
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
      {"POST", "/api/v2/iniciar", kLimiteInicio,
       [&app](const Peticion& p) { return app.apiInicioRedExclusivo(p); }},
      {"POST", "/api/v2/detener", kLimiteCorrida, [&app](const Peticion& p) { return app.apiV2Detener(p); }},
      {"POST", "/api/v2/exportar", kLimiteCorrida,
       [&app](const Peticion& p) { return app.apiV2Exportar(p); }},
      {"POST", "/api/v2/correlacion", kLimiteCorrelacion, apiV2Correlacion},
      {"POST", "/api/v2/comparacion", kLimiteComparacion, apiV2Comparacion},
      {"GET", "/api/v22/estado", 0, [&app](const Peticion& p) { return app.apiOnceEstado(p); }},
      {"POST", "/api/v22/iniciar", kLimiteCuerpoOnce,
       [&app](const Peticion& p) { return app.apiOnceIniciar(p); }},
      {"POST", "/api/v22/exportar", kLimiteCuerpoOnce,
       [&app](const Peticion& p) { return app.apiOnceExportar(p); }},
      {"POST", "/api/v21/analizar", kLimiteCuerpoAnalizar, apiV21Analizar},
      {"POST", "/api/v21/comparar", kLimiteCuerpoComparar, apiV21Comparar},
      {"POST", "/api/v21/correlacion", kLimiteCuerpoCorrelacion, apiV21Correlacion},
      {"POST", "/api/v21/correlacion-fpm", kLimiteCuerpoCorrelacion, apiV21CorrelacionFPM},
      {"GET", "/api/licencias", 0, apiLicenciasTerceros},
      // El cuerpo de la salida se ignora.
      {"POST", "/api/salir", 0, [&app](const Peticion& p) { return app.apiSalir(p); }},
      // Códigos de un solo uso de las ventanas; sus cuerpos se ignoran.
      {"POST", std::string(kRutaCanje), 0,
       [&app](const Peticion& p) { return apiCanjearCodigo(app.codigosPagina(), app.tokenAcceso(), p); }},
      {"POST", std::string(kRutaCodigo), 0,
       [&app](const Peticion&) { return apiNuevoCodigo(app.codigosPagina()); }},
  };
}

}  // namespace trovak
