// Respuesta de la API a un error: el estado HTTP sale de la clase del error (CodigoError) y el
// cuerpo es {"error": texto}. Es el único lugar que traduce clases de error a estados.
#pragma once

#include <string_view>

#include "app/http_mensajes.h"
#include "comun/error.h"

namespace trovak {

// Estado HTTP con que la API contesta un error de esa clase.
[[nodiscard]] int estadoHTTP(CodigoError codigo);
// errorJSON con el estado de la clase del error y su texto.
Respuesta errorJSON(const Error& e);
Respuesta errorJSON(CodigoError codigo, std::string_view mensaje);

}  // namespace trovak
