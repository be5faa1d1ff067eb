// Lo que comparten los clientes HTTPS de los dos transportes.
#include "red/cliente_http.h"

#include "red/reporte.h"

namespace trovak {

AjustesClienteHTTP ajustesCliente(bool mantenerConexion, int conexionesPorHost) {
  AjustesClienteHTTP a;
  a.MantenerConexion = mantenerConexion;
  a.ConexionesPorHost = conexionesPorHost;
  // Replaces the default of 4 with the current destination count, so the idle pool follows that
  // list; the timeouts keep their struct defaults.
  a.OciosasTotales = static_cast<int>(destinosV2().size());
  return a;
}

Error errorSinTurnoHTTP(const Contexto& ctx) {
  // An ended context takes precedence, so cancellation or an expired deadline is not reported as
  // an internal error.
  return ctx.terminado() ? errorDeContextoHTTP(ctx) : Error{"sin conexión disponible", CodigoError::interno};
}

ClienteHTTPPtr nuevoClienteHTTPV2(bool mantenerConexion, int conexionesPorHost) {
  return crearClienteHTTPS(ajustesCliente(mantenerConexion, conexionesPorHost));
}

}  // namespace trovak
