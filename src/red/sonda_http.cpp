// La parte de la sonda HTTPS que no depende del transporte: qué destinos y modos se admiten, los
// dos clientes de una corrida y cómo se llena la muestra con lo que el transporte del cliente
// leyó (ClienteHTTP::pedir) y la traza de sus fases.
#include "red/sonda_http.h"

#include <chrono>
#include <optional>
#include <utility>

#include "comun/tiempo.h"
#include "red/traza_http.h"
#include "red/url_https.h"

namespace trovak {

namespace {

// Muestra recién empezada: ciclo, destino, modo e instante de inicio.
MuestraV2 empezarMuestraHTTP(std::int64_t numeroCiclo, std::string_view destino, std::string_view modo) {
  MuestraV2 m;
  m.Ciclo = numeroCiclo;
  m.Destino = std::string(destino);
  m.Modo = std::string(modo);
  m.InicioUTC = ahoraUTC();
  return m;
}

// Muestra que no llegó a pedirse por un fallo propio del programa: fase "interno".
void marcarInternaHTTP(MuestraV2& m, InstanteHTTP t0) {
  m.FaseError = "interno";
  m.FinUTC = ahoraUTC();
  m.TotalMs = intervaloHTTPV2(t0, std::chrono::steady_clock::now());
}

// Termina la muestra: estado, bytes y corte en el límite; un cuerpo más corto que el declarado
// es un fallo "fin inesperado"; después los tiempos y la fase de fallo de la traza (`ciclo` dice
// si el ciclo había terminado) y, sin fallo, "ok" para un estado 2xx o la fase "http".
void cerrarMuestraHTTP(MuestraV2& m, trazaHTTPV2& traza, InstanteHTTP t0, PeticionHTTP p,
                       const Contexto& ciclo) {
  const LecturaHTTP& leida = p.Leida;
  if (leida.CabecerasCompletas) {
    m.HTTPStatus = leida.Estado;
    m.BytesLeidos = leida.Bytes;
    if (p.Fin.ok()) {
      const std::int64_t declarado = leida.Declarado.value_or(-1);
      if (leida.Bytes >= kLimiteCuerpoHTTP) {
        m.Truncada = declarado != kLimiteCuerpoHTTP;
      } else if (declarado >= 0 && declarado != leida.Bytes) {
        p.Fin = Error{"el cuerpo terminó antes de lo declarado", CodigoError::finInesperado};
      }
    }
  }
  const InstanteHTTP t1 = std::chrono::steady_clock::now();
  m.FinUTC = ahoraUTC();
  traza.llenar(m, t0, t1, ciclo.terminado(), p.Fin);
  if (p.Fin.ok()) {
    if (m.HTTPStatus >= 200 && m.HTTPStatus <= 299) {
      m.OK = true;
    } else {
      m.FaseError = "http";
      m.TipoError = "http";
    }
  }
}

}  // namespace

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

MuestraV2 medirHTTPV2Interno(const ContextoPtr& ciclo, ClienteHTTP* cliente, std::string_view destino,
                             std::string_view url, std::int64_t numeroCiclo, std::string_view modo) {
  const InstanteHTTP t0 = std::chrono::steady_clock::now();
  MuestraV2 m = empezarMuestraHTTP(numeroCiclo, destino, modo);
  const std::optional<URLHTTPS> u = analizarURLHTTPS(url);
  if (cliente == nullptr || !u) {
    marcarInternaHTTP(m, t0);
    return m;
  }
  const ContextoPtr padre = ciclo ? ciclo : Contexto::raiz();
  const ContextoPtr ctx = padre->hijoConTiempo(cliente->ajustes().PlazoPeticion);
  trazaHTTPV2 traza;
  std::optional<PeticionHTTP> p = cliente->pedir(ctx, *u, url, traza);
  if (!p) {
    ctx->cancelar();
    marcarInternaHTTP(m, t0);
    return m;
  }
  cerrarMuestraHTTP(m, traza, t0, std::move(*p), *padre);
  ctx->cancelar();
  return m;
}

}  // namespace trovak
