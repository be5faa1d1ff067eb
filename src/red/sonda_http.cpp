// La parte de la sonda HTTPS que no depende del transporte: qué destinos y modos se admiten y
// los dos clientes de una corrida. Cada sistema mide con el suyo (sonda_http_curl: libcurl;
// sonda_http_tls: la conexión TLS de la plataforma con Boost.Beast).
#include "red/sonda_http.h"

#include "comun/tiempo.h"

namespace trovak {

ClientesHTTP nuevosClientesV2() { return {nuevoClienteHTTPV2(false, 2), nuevoClienteHTTPV2(true, 1)}; }

MuestraV2 medirHTTPV2(const ContextoPtr& ciclo, ClienteHTTP* cliente, std::string_view destino,
                      std::string_view url, std::int64_t numeroCiclo, std::string_view modo) {
  bool enTabla = false;
  for (const DestinoV2& d : destinosV2()) {
    if (d.ID == destino && d.URL == url) enTabla = true;
  }
  if (enTabla && (modo == "nueva" || modo == "reutilizada"))
    return medirHTTPV2Interno(ciclo, cliente, destino, url, numeroCiclo, modo);
  MuestraV2 m;
  m.Ciclo = numeroCiclo;
  m.InicioUTC = ahoraUTC();
  m.FinUTC = m.InicioUTC;
  m.TotalMs = 0.0;
  m.FaseError = enTabla ? "modo_no_permitido" : "destino_no_permitido";
  return m;
}

}  // namespace trovak
