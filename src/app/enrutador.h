// Enrutador exacto: método y camino exactos, GET también contesta HEAD, 404 para un camino
// sin ruta y 405 (con Allow) para un camino conocido con otro método.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "app/servicio.h"

namespace trovak {

// Una ruta que admite cuerpos de más de esto es un análisis pesado (cuerpos de megabytes y
// segundos de CPU): el servidor atiende pocos a la vez.
inline constexpr std::size_t kUmbralCuerpoPesado = 1 << 20;

struct Ruta {
  std::string Metodo;        // "GET" también contesta HEAD
  std::string Camino;        // camino exacto, sin consulta
  std::size_t LimiteCuerpo;  // bytes de cuerpo que se leen como mucho
  Manejador Manejar;
};

class Enrutador {
 public:
  explicit Enrutador(std::vector<Ruta> rutas);

  Respuesta atender(const Peticion& p) const;
  // Límite de cuerpo de la ruta que contesta a `p`; 0 cuando ninguna la contesta.
  std::size_t limiteCuerpo(const Peticion& p) const;
  // La ruta que contesta a `p` es un análisis pesado.
  bool pesada(const Peticion& p) const { return limiteCuerpo(p) > kUmbralCuerpoPesado; }

 private:
  const Ruta* buscar(const Peticion& p) const;

  std::vector<Ruta> rutas_;
};

}  // namespace trovak
