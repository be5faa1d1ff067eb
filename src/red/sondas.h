// Las sondas que usa una corrida de red, como funciones sustituibles: el motor usa las del
// sistema y las pruebas del planificador ponen las suyas, sin tocar la red.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "comun/contexto.h"
#include "red/cliente_http.h"
#include "red/reporte.h"

namespace trovak {

struct SondasMotor {
  // Comprobación del reloj contra NTP.
  std::function<RelojV2(const ContextoPtr&)> Reloj;
  // Los dos clientes HTTPS de la corrida ("nueva" y "reutilizada").
  std::function<ClientesHTTP()> Clientes;
  // Una muestra HTTPS: contexto del ciclo, cliente, destino, URL, número de ciclo y modo.
  std::function<MuestraV2(const ContextoPtr&, ClienteHTTP*, std::string_view, std::string_view, std::int64_t,
                          std::string_view)>
      Http;
  // Comprobación de la red local de un ciclo.
  std::function<RedV2(const ContextoPtr&)> Red;
  // Un recorrido de ruta y una búsqueda de MTU hacia el host del ERP.
  std::function<RutaV2(const ContextoPtr&)> Ruta;
  std::function<MTUV2(const ContextoPtr&)> Mtu;
};

// Las sondas reales.
SondasMotor sondasSistema();

}  // namespace trovak
