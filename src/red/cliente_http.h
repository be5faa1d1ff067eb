// Clientes HTTPS de una corrida de red sobre libcurl. Cada muestra usa su propio
// manejador multi (así la cancelación del ciclo la despierta al momento); el cliente
// reparte turnos por host y guarda los manejadores multi que conservan una conexión
// ociosa para la siguiente muestra.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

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
  explicit ClienteHTTP(const AjustesClienteHTTP& ajustes);
  ~ClienteHTTP();  // cierra las conexiones ociosas
  ClienteHTTP(const ClienteHTTP&) = delete;
  ClienteHTTP& operator=(const ClienteHTTP&) = delete;

  const AjustesClienteHTTP& ajustes() const { return ajustes_; }

  // Cierra las conexiones ociosas guardadas (al terminar la corrida).
  void cerrarOciosas();

  // Turno de una muestra en un host: el manejador multi que debe usar (con la conexión
  // ociosa de una muestra anterior, si el cliente la guarda). Al destruirse devuelve el
  // turno y guarda o cierra el manejador.
  class Turno {
   public:
    Turno(ClienteHTTP* cliente, std::string host, CURLM* multi);
    Turno(Turno&& o) noexcept;
    Turno& operator=(Turno&&) = delete;
    ~Turno();
    CURLM* multi() const { return multi_; }

   private:
    ClienteHTTP* cliente_;
    std::string host_;
    CURLM* multi_;
  };

  // Espera un turno para `host` mientras el contexto siga vivo; nullopt si terminó antes.
  std::optional<Turno> tomarTurno(const std::string& host, const ContextoPtr& ctx);

  // Aplica los ajustes del cliente a un manejador de petición.
  void configurar(CURL* e) const;

 private:
  struct Host {
    int enUso = 0;                // turnos entregados
    std::vector<CURLM*> ociosos;  // manejadores multi con una conexión guardada
  };
  void devolver(const std::string& host, CURLM* multi);
  CURLM* nuevoMulti() const;

  AjustesClienteHTTP ajustes_;
  // Almacén de CA de confianza, cargado una vez por cliente y compartido por todas sus
  // conexiones (cargarlo por conexión cuesta decenas de ms de CPU). Nulo si no se pudo
  // crear: entonces cada conexión usa el almacén por omisión de libcurl.
  std::shared_ptr<void> almacenCA_;
  mutable std::mutex mu_;
  std::condition_variable cambio_;
  std::map<std::string, Host> hosts_;
  int ociososTotales_ = 0;
};

using ClienteHTTPV2Ptr = std::shared_ptr<ClienteHTTP>;

// Construye un cliente con los ajustes comunes y los dos que difieren.
ClienteHTTPV2Ptr nuevoClienteHTTPV2(bool mantenerConexion, int conexionesPorHost);

// Los dos clientes de una corrida: "nueva" (conexión nueva por petición, hasta 2 por
// host) y "reutilizada" (una conexión por host que se mantiene 90 s).
struct ClientesHTTP {
  ClienteHTTPV2Ptr Nueva;
  ClienteHTTPV2Ptr Reutilizada;
};
ClientesHTTP nuevosClientesV2();

}  // namespace trovak
