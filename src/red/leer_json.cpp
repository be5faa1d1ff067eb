/*
 * Gatekeeper for JSON request bodies. The checks go from cheap to costly (content type, size,
 * parsing), and the first one that fails writes its error into the response and returns false.
 */
#include "red/leer_json.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace trovak {

namespace {

// Compares only the prefix, lowercasing the header side, so "Application/JSON; charset=utf-8"
// passes; the size test keeps std::equal from reading past a shorter value.
bool esTipoJSON(std::string_view tipo) {
  constexpr std::string_view kPrefijo = "application/json";
  if (tipo.size() < kPrefijo.size()) return false;
  return std::equal(kPrefijo.begin(), kPrefijo.end(), tipo.begin(), [](char a, char b) {
    return a == static_cast<char>(std::tolower(static_cast<unsigned char>(b)));
  });
}

}  // namespace

bool leerJSONV2(Respuesta& respuesta, const Peticion& p, const VolcadoJSON& volcar, std::size_t limite) {
  if (!esTipoJSON(p.cabecera("Content-Type"))) {
    respuesta = errorJSON(415, kErrSeRequiereJSON);
    return false;
  }
  if (p.CuerpoExcedido || p.Cuerpo.size() > limite) {
    respuesta = errorJSON(400, kErrJSONInvalido);
    return false;
  }
  // El primer documento decide el error de contenido; lo que le sigue, solo después.
  const Resultado<LeidoJSON> lectura = leerDocumentoJSON(p.Cuerpo, volcar);
  if (!lectura) {
    respuesta = errorJSON(400, kErrJSONInvalido);
    return false;
  }
  // By now the destination may already have been written, so callers can rely on it only when the
  // result is true.
  if (lectura->Sobrante) {
    respuesta = errorJSON(400, kErrUnDocumento);
    return false;
  }
  return true;
}

}  // namespace trovak
