#include "app/http_mensajes.h"

#include "comun/json_escritor.h"

namespace trovak {

namespace {
bool igualesSinMayusculas(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}
}  // namespace

std::string_view Peticion::cabecera(std::string_view nombre) const {
  for (const auto& [n, v] : Cabeceras) {
    if (igualesSinMayusculas(n, nombre)) return v;
  }
  return {};
}

bool Peticion::tieneCabecera(std::string_view nombre) const {
  for (const auto& [n, v] : Cabeceras) {
    if (igualesSinMayusculas(n, nombre)) return true;
  }
  return false;
}

void Respuesta::fijarCabecera(std::string_view nombre, std::string_view valor) {
  for (auto& [n, v] : Cabeceras) {
    if (igualesSinMayusculas(n, nombre)) {
      v = valor;
      return;
    }
  }
  Cabeceras.emplace_back(nombre, valor);
}

std::string_view Respuesta::cabecera(std::string_view nombre) const {
  for (const auto& [n, v] : Cabeceras) {
    if (igualesSinMayusculas(n, nombre)) return v;
  }
  return {};
}

Respuesta responderJSON(std::string json) {
  Respuesta r;
  r.fijarCabecera("Content-Type", kTipoJSON);
  r.Cuerpo = std::move(json);
  r.Cuerpo += '\n';
  return r;
}

Respuesta errorJSON(int estado, std::string_view mensaje) {
  EscritorJSON e;
  e.abrirObjeto();
  e.campo("error", mensaje);
  e.cerrarObjeto();
  Respuesta r = responderJSON(e.tomar());
  r.Estado = estado;
  return r;
}

Respuesta confirmacionJSON() { return responderJSON(R"({"ok":true})"); }

}  // namespace trovak
