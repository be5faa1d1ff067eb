/*
 * Sets up the HTTPS client over the platform's TLS connections, preparing that layer in the
 * constructor before any request.
 */
#include "red/cliente_http_tls.h"

namespace trovak {

ClienteHTTPTLS::ClienteHTTPTLS(const AjustesClienteHTTP& ajustes) : ajustes_(ajustes), turnos_(ajustes) {
  plataforma::prepararConexionesTLS();
}

std::shared_ptr<ClienteHTTP> crearClienteHTTPS(const AjustesClienteHTTP& ajustes) {
  return std::make_shared<ClienteHTTPTLS>(ajustes);
}

}  // namespace trovak
