// La parte de la sonda HTTPS que no depende del transporte: qué destinos y modos se admiten y
// los dos clientes de una corrida. Cada sistema mide con el suyo (sonda_http_curl: libcurl;
// sonda_http_tls: la conexión TLS de la plataforma con Boost.Beast).
#include "red/sonda_http.h"

#include <chrono>
#include <utility>

#include "comun/tiempo.h"

namespace trovak {

ClientesHTTP nuevosClientesV2() { return {nuevoClienteHTTPV2(false, 2), nuevoClienteHTTPV2(true, 1)}; }

MuestraV2 medirHTTPV2(const ContextoPtr& ciclo, ClienteHTTP* cliente, std::string_view destino,
                      std::string_view url, std::int64_t numeroCiclo, std::string_view modo) {
  bool enTabla = false;
  for (const DestinoV2& d : destinosV2()) {
    // Identifier and URL must match in the same row, so "erp" with another row's URL is rejected.
    if (d.ID == destino && d.URL == url) enTabla = true;
  }
  if (enTabla && (modo == "nueva" || modo == "reutilizada"))
    return medirHTTPV2Interno(ciclo, cliente, destino, url, numeroCiclo, modo);
  // A rejected sample has equal start and end, zero total time and empty Destino and Modo. If both
  // target and mode are wrong, the target error wins.
  MuestraV2 m;
  m.Ciclo = numeroCiclo;
  m.InicioUTC = ahoraUTC();
  m.FinUTC = m.InicioUTC;
  m.TotalMs = 0.0;
  m.FaseError = enTabla ? "modo_no_permitido" : "destino_no_permitido";
  return m;
}

MuestraV2 empezarMuestraHTTP(std::int64_t numeroCiclo, std::string_view destino, std::string_view modo) {
  MuestraV2 m;
  m.Ciclo = numeroCiclo;
  m.Destino = std::string(destino);
  m.Modo = std::string(modo);
  m.InicioUTC = ahoraUTC();
  return m;
}

void marcarInternaHTTP(MuestraV2& m, InstanteHTTP t0) {
  m.FaseError = "interno";
  m.FinUTC = ahoraUTC();
  m.TotalMs = intervaloHTTPV2(t0, std::chrono::steady_clock::now());
}

ErrorHTTP errorSinTurnoHTTP(const Contexto& ctx) {
  // An ended context takes precedence, so a cancellation or deadline is not reported as a lack of
  // connections.
  return ctx.terminado() ? errorDeContextoHTTP(ctx)
                         : ErrorHTTP{ErrorHTTP::Clase::otra, "sin conexión disponible"};
}

void cerrarMuestraHTTP(MuestraV2& m, trazaHTTPV2& traza, InstanteHTTP t0, const LecturaHTTP& leida,
                       std::optional<ErrorHTTP> error, const Contexto& ciclo) {
  if (leida.CabecerasCompletas) {
    m.HTTPStatus = leida.Estado;
    m.BytesLeidos = leida.Bytes;
    // An error from the transport is kept as it came; the length checks run only without one.
    if (!error) {
      // -1 means no declared length, so such a body cannot count as short.
      const std::int64_t declarado = leida.Declarado.value_or(-1);
      if (leida.Bytes >= kLimiteCuerpoHTTP) {
        // Reaching 262144 bytes is a cut unless exactly that was declared: a declared 300000, or
        // none, sets Truncada without an error.
        m.Truncada = declarado != kLimiteCuerpoHTTP;
      } else if (declarado >= 0 && declarado != leida.Bytes) {
        error = ErrorHTTP{ErrorHTTP::Clase::finInesperado, "el cuerpo terminó antes de lo declarado"};
      }
    }
  }
  const InstanteHTTP t1 = std::chrono::steady_clock::now();
  m.FinUTC = ahoraUTC();
  // Must follow the length check, so that a short body reaches the trace as an error.
  traza.llenar(m, t0, t1, ciclo.terminado(), error);
  if (!error) {
    // A 404 ends as "http", as does status 0 when headers were incomplete but no error was given.
    if (m.HTTPStatus >= 200 && m.HTTPStatus <= 299) {
      m.OK = true;
    } else {
      m.FaseError = "http";
      m.TipoError = "http";
    }
  }
}

}  // namespace trovak
