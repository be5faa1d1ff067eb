// Cliente HTTPS sobre la conexión TLS de la plataforma (Windows: Winsock y Schannel). Reparte
// turnos por host y guarda las conexiones ociosas para la siguiente muestra cuando mantiene
// conexiones. La petición está en sonda_http_tls.cpp.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "comun/contexto.h"
#include "plataforma/conexion_tls.h"
#include "red/cliente_http.h"
#include "red/turnos_http.h"

namespace trovak {

class ClienteHTTPTLS final : public ClienteHTTP {
 public:
  explicit ClienteHTTPTLS(const AjustesClienteHTTP& ajustes);
  ~ClienteHTTPTLS() override = default;  // los turnos cierran las conexiones ociosas
  ClienteHTTPTLS(const ClienteHTTPTLS&) = delete;
  ClienteHTTPTLS& operator=(const ClienteHTTPTLS&) = delete;

  const AjustesClienteHTTP& ajustes() const override { return ajustes_; }
  void cerrarOciosas() override { turnos_.cerrarOciosas(); }
  std::optional<PeticionHTTP> pedir(const ContextoPtr& ctx, const URLHTTPS& u, std::string_view url,
                                    trazaHTTPV2& traza) override;

 private:
  const AjustesClienteHTTP ajustes_;
  TurnosHTTP<std::unique_ptr<plataforma::ConexionTLS>> turnos_;
};

}  // namespace trovak
