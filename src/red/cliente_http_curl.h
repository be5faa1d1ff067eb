// Cliente HTTPS de una corrida de red sobre libcurl (Linux). Cada muestra usa su propio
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
#include "red/cliente_http.h"

namespace trovak {

class ClienteHTTPCurl final : public ClienteHTTP {
 public:
  explicit ClienteHTTPCurl(const AjustesClienteHTTP& ajustes);
  ~ClienteHTTPCurl() override;  // cierra las conexiones ociosas
  ClienteHTTPCurl(const ClienteHTTPCurl&) = delete;
  ClienteHTTPCurl& operator=(const ClienteHTTPCurl&) = delete;

  const AjustesClienteHTTP& ajustes() const override { return ajustes_; }

  // Cierra las conexiones ociosas guardadas (al terminar la corrida).
  void cerrarOciosas() override;

  // Turno de una muestra en un host: el manejador multi que debe usar (con la conexión
  // ociosa de una muestra anterior, si el cliente la guarda). Al destruirse devuelve el
  // turno y guarda o cierra el manejador.
  class Turno {
   public:
    Turno(ClienteHTTPCurl* cliente, std::string host, CURLM* multi);
    Turno(Turno&& o) noexcept;
    Turno& operator=(Turno&&) = delete;
    ~Turno();
    CURLM* multi() const { return multi_; }

   private:
    ClienteHTTPCurl* cliente_;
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

}  // namespace trovak
