#include "app/lector_cuerpo.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace trovak {

namespace {

bool esTipoJSON(std::string_view tipo) {
  constexpr std::string_view kPrefijo = "application/json";
  if (tipo.size() < kPrefijo.size()) return false;
  return std::equal(kPrefijo.begin(), kPrefijo.end(), tipo.begin(), [](char a, char b) {
    return a == static_cast<char>(std::tolower(static_cast<unsigned char>(b)));
  });
}

Error invalido(std::string_view texto) { return Error{std::string(texto), CodigoError::invalido}; }

}  // namespace

Resultado<> revisarCuerpoJSON(const Peticion& p, std::int64_t limite) {
  if (!esTipoJSON(p.cabecera("Content-Type"))) {
    return Error{std::string(kErrSeRequiereJSON), CodigoError::noAdmitido};
  }
  const auto tope = static_cast<std::uint64_t>(std::max<std::int64_t>(limite, 0));
  if (p.CuerpoExcedido || p.Cuerpo.size() > tope) return invalido(kErrJSONInvalidoOGrande);
  return {};
}

Resultado<> leerCuerpoRed(const Peticion& p, const VolcadoJSON& volcar, std::int64_t limite) {
  if (auto r = revisarCuerpoJSON(p, limite); !r) return r;
  // El primer documento decide el error de contenido; lo que le sigue, solo después.
  const Resultado<LeidoJSON> lectura = leerDocumentoJSON(p.Cuerpo, volcar);
  if (!lectura) return invalido(kErrJSONInvalidoOGrande);
  if (lectura->Sobrante) return invalido(kErrUnDocumentoJSON);
  return {};
}

Resultado<> leerCuerpoEstricto(const Peticion& p, const TipoJSON& tipo, DestinoJSON& destino,
                               std::int64_t limite) {
  if (auto r = revisarCuerpoJSON(p, limite); !r) return r;
  const Resultado<> lectura = leerDocumentoJSONEstricto(p.Cuerpo, tipo, destino);
  if (lectura) return {};
  switch (lectura.error().Codigo) {
    case CodigoError::sobrante:
      return invalido(kErrUnDocumentoJSON);
    case CodigoError::noAdmitido:
      return invalido(kErrJSONInvalido);
    default:
      return invalido(kErrFormaJSON);
  }
}

}  // namespace trovak
