// Clientes HTTPS de una corrida de red: sus ajustes y lo que ven el planificador y las sondas.
// El transporte es del sistema (Linux: libcurl, cliente_http_curl; Windows: la conexión TLS de
// la plataforma con Boost.Beast, cliente_http_tls) y se elige en un solo punto: el cliente que
// da `crearClienteHTTPS`, que pide por su propio transporte (`ClienteHTTP::pedir`).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "comun/contexto.h"
#include "comun/error.h"
#include "red/traza_http.h"
#include "red/url_https.h"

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

// Bytes de cuerpo que se leen (y se descartan) como mucho.
inline constexpr std::int64_t kLimiteCuerpoHTTP = 262'144;

// Lo que el transporte leyó de la respuesta.
struct LecturaHTTP {
  bool CabecerasCompletas = false;        // llegaron todas las cabeceras de una respuesta final
  std::int64_t Estado = 0;                // estado HTTP
  std::int64_t Bytes = 0;                 // bytes de cuerpo leídos
  std::optional<std::int64_t> Declarado;  // Content-Length
};

// Una petición hecha por un transporte: lo que leyó y cómo terminó.
struct PeticionHTTP {
  LecturaHTTP Leida;
  Resultado<> Fin;
};

class ClienteHTTP {
 public:
  virtual ~ClienteHTTP() = default;
  virtual const AjustesClienteHTTP& ajustes() const = 0;
  // Cierra las conexiones ociosas guardadas (al terminar la corrida).
  virtual void cerrarOciosas() = 0;
  // Hace por su transporte la petición GET a `u` (`url`, tal como se recibió) con su turno en
  // el host, dentro de `ctx` (el plazo de la petición y la cancelación del ciclo), y anota en
  // `traza` el instante de cada fase. Lee como mucho kLimiteCuerpoHTTP bytes de cuerpo y aplica
  // los plazos de fase de los ajustes. nullopt si no llegó a pedirse por un fallo propio del
  // programa. Nunca lanza.
  virtual std::optional<PeticionHTTP> pedir(const ContextoPtr& ctx, const URLHTTPS& u, std::string_view url,
                                            trazaHTTPV2& traza) = 0;
};

using ClienteHTTPPtr = std::shared_ptr<ClienteHTTP>;

// Error de una muestra que no obtuvo turno (o conexión) en su host.
Error errorSinTurnoHTTP(const Contexto& ctx);

// Cliente HTTPS del transporte de este sistema: lo define el único transporte que compila cada
// sistema.
std::shared_ptr<ClienteHTTP> crearClienteHTTPS(const AjustesClienteHTTP& ajustes);

// Ajustes comunes de un cliente de la corrida con los dos que difieren (una conexión ociosa por
// destino fijo como mucho).
AjustesClienteHTTP ajustesCliente(bool mantenerConexion, int conexionesPorHost);

// Construye un cliente del transporte de este sistema con esos ajustes.
ClienteHTTPPtr nuevoClienteHTTPV2(bool mantenerConexion, int conexionesPorHost);

// Los dos clientes de una corrida: "nueva" (conexión nueva por petición, hasta 2 por
// host) y "reutilizada" (una conexión por host que se mantiene 90 s).
struct ClientesHTTP {
  ClienteHTTPPtr Nueva;
  ClienteHTTPPtr Reutilizada;
};
ClientesHTTP nuevosClientesV2();

}  // namespace trovak
