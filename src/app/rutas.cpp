#include "app/rutas.h"

#include "app/api_analisis.h"
#include "app/api_sesion.h"
#include "app/app.h"
#include "app/guardia.h"
#include "app/incrustado.h"
#include "app/lector_cuerpo.h"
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

// Both texts go through the JSON writer, and the object must be closed before tomar() hands over
// the result.
Respuesta apiLicenciasTerceros(const Peticion&) {
  EscritorJSON e;
  e.abrirObjeto();
  e.campo("licencia", licenciaTerceros());
  e.campo("aviso", avisoTerceros());
  e.cerrarObjeto();
  return responderJSON(e.tomar());
}

std::vector<Ruta> rutasAnalisis() {
  constexpr auto red = FamiliaJSON::red;
  constexpr auto estricta = FamiliaJSON::estricta;
  return {
      rutaJSON<red, CuerpoCorrelacionRed>("/api/v2/correlacion", kLimiteCorrelacion, apiV2Correlacion),
      rutaJSON<red, CuerpoComparacionRed>("/api/v2/comparacion", kLimiteComparacion, apiV2Comparacion),
      rutaJSON<estricta, CuerpoAnalizarVistas>("/api/v21/analizar", kLimiteCuerpoAnalizar, apiV21Analizar),
      rutaJSON<estricta, CuerpoCompararVistas>("/api/v21/comparar", kLimiteCuerpoComparar, apiV21Comparar),
      rutaJSON<estricta, CuerpoCorrelacionVistas>("/api/v21/correlacion", kLimiteCuerpoCorrelacion,
                                                  apiV21Correlacion),
      rutaJSON<estricta, CuerpoCorrelacionVistas>("/api/v21/correlacion-fpm", kLimiteCuerpoCorrelacion,
                                                  apiV21CorrelacionFPM),
  };
}

std::vector<Ruta> tablaRutas(App& app) {
  constexpr auto red = FamiliaJSON::red;
  constexpr auto estricta = FamiliaJSON::estricta;
  std::vector<Ruta> rutas{
      {"GET", "/", 0, apiPagina},
      {"GET", "/api/hola", 0, apiHola},
      {"GET", "/api/v2/estado", 0, [&app](const Peticion& p) { return app.apiV2Estado(p); }},
      // La puerta exclusiva del inicio decide antes de leer el cuerpo.
      rutaJSONDiferida<red, PeticionInicio>(
          "/api/v2/iniciar", kLimiteInicio,
          [&app](const LeerCuerpo<PeticionInicio>& leer) { return app.apiInicioRedExclusivo(leer); }),
      rutaJSON<red, PeticionDetener>("/api/v2/detener", kLimiteCorrida,
                                     [&app](const PeticionDetener& c) { return app.apiV2Detener(c); }),
      rutaJSON<red, PeticionExportar>("/api/v2/exportar", kLimiteCorrida,
                                      [&app](const PeticionExportar& c) { return app.apiV2Exportar(c); }),
      {"GET", "/api/v22/estado", 0, [&app](const Peticion& p) { return app.apiOnceEstado(p); }},
      rutaJSON<estricta, PeticionInicioIngreso>(
          "/api/v22/iniciar", kLimiteCuerpoIngreso,
          [&app](const PeticionInicioIngreso& c) { return app.apiOnceIniciar(c); }),
      rutaJSON<estricta, PeticionExportarIngreso>(
          "/api/v22/exportar", kLimiteCuerpoIngreso,
          [&app](const PeticionExportarIngreso& c) { return app.apiOnceExportar(c); }),
      {"GET", "/api/licencias", 0, apiLicenciasTerceros},
      // El cuerpo de la salida se ignora.
      {"POST", "/api/salir", 0, [&app](const Peticion& p) { return app.apiSalir(p); }},
      // Códigos de un solo uso de las ventanas; sus cuerpos se ignoran.
      {"POST", std::string(kRutaCanje), 0,
       [&app](const Peticion& p) { return apiCanjearCodigo(app.codigosPagina(), app.tokenAcceso(), p); }},
      {"POST", std::string(kRutaCodigo), 0,
       [&app](const Peticion&) { return apiNuevoCodigo(app.codigosPagina()); }},
  };
  for (Ruta& r : rutasAnalisis()) rutas.push_back(std::move(r));
  return rutas;
}

}  // namespace trovak
