// Clientes HTTPS de una corrida de red: sus ajustes y lo que ven el planificador y las sondas.
// Cada sistema tiene su transporte (cliente_http_curl: libcurl; cliente_http_tls: la conexión
// TLS de la plataforma con Boost.Beast) y la sonda de ese transporte sabe de qué tipo son los
// clientes que recibe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "comun/contexto.h"

namespace trovak {

// Ajustes de un cliente; los dos clientes de la corrida solo difieren en los dos primeros.
struct AjustesClienteHTTP {
  bool MantenerConexion = false;                 // reutilizar conexiones (keep-alive)
  int ConexionesPorHost = 2;                     // conexiones simultáneas por host, como mucho
  int OciosasTotales = 4;                        // conexiones ociosas guardadas en total (una por destino)
  int OciosasPorHost = 1;                        // conexiones ociosas guardadas por host
  std::chrono::seconds VidaOciosa{90};           // una conexión ociosa más vieja no se reutiliza
  std::chrono::seconds PlazoMarcado{5};          // resolución de nombre más conexión TCP
  std::chrono::seconds PeriodoKeepAliveTCP{30};  // sondas keep-alive de TCP
  std::chrono::seconds PlazoTLS{5};              // negociación TLS
  std::chrono::seconds PlazoCabeceras{5};        // cabeceras de respuesta tras escribir la petición
  std::chrono::seconds PlazoPeticion{8};         // petición completa, cuerpo incluido
};

class ClienteHTTP {
 public:
  virtual ~ClienteHTTP() = default;
  virtual const AjustesClienteHTTP& ajustes() const = 0;
  // Cierra las conexiones ociosas guardadas (al terminar la corrida).
  virtual void cerrarOciosas() = 0;
};

using ClienteHTTPV2Ptr = std::shared_ptr<ClienteHTTP>;

// Turno de una muestra en un host: con `l` tomado, espera en `cambio` a que `enUso` baje de
// `tope` mientras `ctx` siga vivo (cada espera dura como mucho 1 s o lo que quede de su plazo;
// quien la llama hace que la cancelación de `ctx` avise a `cambio`). Si hay turno, suma uno a
// `enUso` y devuelve true; si el contexto terminó antes, false.
bool esperarTurnoHTTP(std::unique_lock<std::mutex>& l, std::condition_variable& cambio, const Contexto& ctx,
                      int& enUso, int tope);

// Ajustes comunes de un cliente de la corrida con los dos que difieren (una conexión ociosa por
// destino fijo como mucho).
AjustesClienteHTTP ajustesClienteV2(bool mantenerConexion, int conexionesPorHost);

// Construye un cliente del transporte de este sistema con esos ajustes.
ClienteHTTPV2Ptr nuevoClienteHTTPV2(bool mantenerConexion, int conexionesPorHost);

// Los dos clientes de una corrida: "nueva" (conexión nueva por petición, hasta 2 por
// host) y "reutilizada" (una conexión por host que se mantiene 90 s).
struct ClientesHTTP {
  ClienteHTTPV2Ptr Nueva;
  ClienteHTTPV2Ptr Reutilizada;
};
ClientesHTTP nuevosClientesV2();

}  // namespace trovak
