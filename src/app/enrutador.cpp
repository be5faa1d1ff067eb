/*
 * Finds the route for a request in a fixed table and turns a miss into a plain-text 404 or 405.
 * Both atender and limiteCuerpo go through buscar, so the body limit given for a request belongs
 * to the same route that answers it. The table is filled at construction and only read afterwards,
 * so the pointers from buscar hold while the router lives.
 */
#include "app/enrutador.h"

#include <algorithm>

namespace trovak {

Respuesta respuestaTexto(int estado, std::string_view cuerpo) {
  Respuesta r;
  r.Estado = estado;
  r.fijarCabecera("Content-Type", kTipoTexto);
  r.fijarCabecera("X-Content-Type-Options", "nosniff");
  r.Cuerpo = cuerpo;
  return r;
}

Enrutador::Enrutador(std::vector<Ruta> rutas) : rutas_(std::move(rutas)) {}

const Ruta* Enrutador::buscar(const Peticion& p) const {
  for (const auto& r : rutas_) {
    if (r.Camino != p.Ruta) continue;
    if (r.Metodo == p.Metodo || (p.Metodo == "HEAD" && r.Metodo == "GET")) return &r;
  }
  return nullptr;
}

Respuesta Enrutador::atender(const Peticion& p) const {
  if (const Ruta* r = buscar(p)) return r->Manejar(p);
  std::vector<std::string> permitidos;
  for (const auto& r : rutas_) {
    if (r.Camino != p.Ruta) continue;
    permitidos.push_back(r.Metodo);
    if (r.Metodo == "GET") permitidos.push_back("HEAD");
  }
  if (permitidos.empty()) return respuestaTexto(404, "404 ruta no encontrada\n");
  // unique drops only adjacent repeats, so the sort must come first. A PUT to a path with GET and
  // POST routes yields "GET, HEAD, POST".
  std::sort(permitidos.begin(), permitidos.end());
  permitidos.erase(std::unique(permitidos.begin(), permitidos.end()), permitidos.end());
  std::string allow;
  for (const auto& m : permitidos) {
    if (!allow.empty()) allow += ", ";
    allow += m;
  }
  Respuesta res = respuestaTexto(405, "405 método no permitido\n");
  res.fijarCabecera("Allow", allow);
  return res;
}

std::size_t Enrutador::limiteCuerpo(const Peticion& p) const {
  const Ruta* r = buscar(p);
  return r ? r->LimiteCuerpo : 0;
}

}  // namespace trovak
