// Rutas de los códigos de un solo uso: la página canjea el código de su dirección por el
// token (POST /api/sesion, cabecera X-Codigo) y un segundo arranque, con el token del archivo
// de instancia, pide un código nuevo para abrir otra ventana (POST /api/codigo).
#pragma once

#include <string>
#include <string_view>

#include "app/codigos_pagina.h"
#include "app/http_mensajes.h"

namespace trovak {

inline constexpr std::string_view kRutaCodigo = "/api/codigo";

// Gasta el código de X-Codigo y responde {"token": …}; un código ya gastado o vencido recibe
// el mismo 403 que la guardia.
Respuesta apiCanjearCodigo(CodigosPagina& codigos, const std::string& token, const Peticion& p);

// Emite un código nuevo y responde {"codigo": …}.
Respuesta apiNuevoCodigo(CodigosPagina& codigos);

}  // namespace trovak
