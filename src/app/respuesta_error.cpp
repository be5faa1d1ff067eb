#include "app/respuesta_error.h"

namespace trovak {

int estadoHTTP(CodigoError codigo) {
  switch (codigo) {
    case CodigoError::invalido:
    case CodigoError::sobrante:
    case CodigoError::demasiadoGrande:  // un cuerpo que pasa su límite tampoco se puede leer
      return 400;
    case CodigoError::sinPermiso:
      return 403;
    case CodigoError::noEncontrado:
      return 404;
    case CodigoError::conflicto:
      return 409;
    case CodigoError::noAdmitido:
      return 415;
    case CodigoError::noDisponible:
      return 501;
    case CodigoError::plazo:
      return 504;
    case CodigoError::cancelado:
    case CodigoError::cerrado:
    case CodigoError::resolucion:
    case CodigoError::certificado:
    case CodigoError::finInesperado:
    case CodigoError::interno:
      break;
  }
  return 500;
}

Respuesta errorJSON(const Error& e) { return errorJSON(e.Codigo, e.Texto); }

Respuesta errorJSON(CodigoError codigo, std::string_view mensaje) {
  return errorJSON(estadoHTTP(codigo), mensaje);
}

}  // namespace trovak
