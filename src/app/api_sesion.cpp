/*
 * Trades a page code for the access token or issues a fresh code, answering success with a
 * one-field JSON object.
 */
#include "app/api_sesion.h"

#include "app/guardia.h"
#include "app/servicio.h"
#include "comun/json_escritor.h"

namespace trovak {

Respuesta apiCanjearCodigo(CodigosPagina& codigos, const std::string& token, const Peticion& p) {
  if (!codigos.canjear(p.cabecera("X-Codigo"))) {
    return respuestaTexto(403, kTextoSinAcceso);
  }
  EscritorJSON e;
  e.abrirObjeto();
  e.campo("token", std::string_view(token));
  e.cerrarObjeto();
  return responderJSON(e.tomar());
}

Respuesta apiNuevoCodigo(CodigosPagina& codigos) {
  EscritorJSON e;
  e.abrirObjeto();
  // The string returned by emitir lives until this statement ends, so the view stays valid during
  // campo.
  e.campo("codigo", std::string_view(codigos.emitir()));
  e.cerrarObjeto();
  return responderJSON(e.tomar());
}

}  // namespace trovak
