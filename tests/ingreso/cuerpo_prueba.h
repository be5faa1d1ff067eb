// Registro de prueba de los lectores estrictos: una hoja de cada tipo y un registro anidado.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "comun/descripcion_json.h"
#include "comun/tiempo.h"

namespace trovak::prueba {

struct Interno {
  std::string Nombre;
  std::optional<double> Valor;
};
void describir(auto& v, RegistroDe<Interno> auto& i) {
  v("nombre", i.Nombre);
  v("valor", i.Valor);
}

struct Cuerpo {
  std::string Texto;
  bool Marca = false;
  std::int64_t Entero = 0;
  double Real = 0;
  std::optional<std::int64_t> Opcional;
  Tiempo Instante;
  Interno Anidado;
  std::vector<Interno> Lista;
};
void describir(auto& v, RegistroDe<Cuerpo> auto& c) {
  v("texto", c.Texto);
  v("marca", c.Marca);
  v("entero", c.Entero);
  v("real", c.Real);
  v("opcional", c.Opcional);
  v("instante", c.Instante);
  v("anidado", c.Anidado);
  v("lista", c.Lista, Tope{3});
}

}  // namespace trovak::prueba
