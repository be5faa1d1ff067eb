// Cliente HTTPS de una corrida de red sobre libcurl (Linux). Cada muestra usa su propio
// manejador multi (así la cancelación del ciclo la despierta al momento); el cliente
// reparte turnos por host y guarda los manejadores multi que conservan una conexión
// ociosa para la siguiente muestra. La petición está en sonda_http_curl.cpp.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string_view>

#include "comun/contexto.h"
#include "red/cliente_http.h"
#include "red/turnos_http.h"

namespace trovak {

// Manejador multi de libcurl, cerrado (con su conexión) al destruirse.
struct CerrarMultiCurl {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
using MultiCurl = std::unique_ptr<CURLM, CerrarMultiCurl>;

class ClienteHTTPCurl final : public ClienteHTTP {
 public:
  explicit ClienteHTTPCurl(const AjustesClienteHTTP& ajustes);
  ~ClienteHTTPCurl() override = default;  // los turnos cierran las conexiones ociosas
  ClienteHTTPCurl(const ClienteHTTPCurl&) = delete;
  ClienteHTTPCurl& operator=(const ClienteHTTPCurl&) = delete;

  const AjustesClienteHTTP& ajustes() const override { return ajustes_; }
  void cerrarOciosas() override { turnos_.cerrarOciosas(); }
  std::optional<PeticionHTTP> pedir(const ContextoPtr& ctx, const URLHTTPS& u, std::string_view url,
                                    trazaHTTPV2& traza) override;

 private:
  // Aplica los ajustes del cliente a un manejador de petición.
  void configurar(CURL* e) const;
  // Manejador multi nuevo para una muestra; nulo si libcurl no lo da.
  MultiCurl nuevoMulti() const;

  const AjustesClienteHTTP ajustes_;
  // Almacén de CA de confianza, cargado una vez por cliente y compartido por todas sus
  // conexiones (cargarlo por conexión cuesta decenas de ms de CPU). Nulo si no se pudo
  // crear: entonces cada conexión usa el almacén por omisión de libcurl.
  std::shared_ptr<void> almacenCA_;
  TurnosHTTP<MultiCurl> turnos_;
};

}  // namespace trovak
