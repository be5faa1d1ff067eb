/*
 * Collects what happens during one HTTPS request and turns it into the times and failure fields of
 * a sample. The hooks store instants and counters in the trace under mu_, and llenar reads them
 * under the same lock once the request has an outcome. Repeated events are handled by phase: DNS
 * and TLS start over, TCP keeps its first start and first success, and a new connection clears the
 * write and first-byte instants.
 */
#include "red/traza_http.h"

namespace trovak {

Error errorDeContextoHTTP(const Contexto& ctx) {
  if (ctx.causa() == Contexto::Causa::plazoVencido) return {kMotivoPlazoPeticion, CodigoError::plazo};
  return {"petición cancelada", CodigoError::cancelado};
}

std::string tipoErrorHTTPV2(const Error& error) {
  switch (error.Codigo) {
    case CodigoError::certificado:
      return "certificado";
    case CodigoError::plazo:
      return "timeout";
    default:
      return "conexion";
  }
}

std::optional<double> intervaloHTTPV2(const std::optional<InstanteHTTP>& inicio,
                                      const std::optional<InstanteHTTP>& fin) {
  if (!inicio || !fin || *fin < *inicio) return std::nullopt;
  // Centésimas de milisegundo en enteros (1 centésima = 10 000 ns): redondeo exacto.
  const std::int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(*fin - *inicio).count();
  // Adding half a hundredth before the integer division rounds to the nearest, which works because
  // ns cannot be negative here: 1,234,567 ns gives 123, so 1.23 ms.
  const std::int64_t centesimas = (ns + 5'000) / 10'000;
  return static_cast<double>(centesimas) / 100.0;
}

void trazaHTTPV2::inicioDNS(InstanteHTTP t) {
  Cerrojo l(mu_);
  ++dnsIntentos_;
  dnsInicio_ = t;
  // Clearing the old end keeps a retry from pairing its start with the previous attempt's end.
  dnsFin_.reset();
  dnsOK_ = false;
}

void trazaHTTPV2::finDNS(InstanteHTTP t, bool ok) {
  Cerrojo l(mu_);
  dnsFin_ = t;
  dnsOK_ = ok;
}

void trazaHTTPV2::inicioTCP(InstanteHTTP t) {
  Cerrojo l(mu_);
  ++tcpIntentos_;
  // Later attempts don't move the start, so the TCP time covers failed attempts up to the first
  // success.
  if (!tcpInicio_) tcpInicio_ = t;
}

void trazaHTTPV2::finTCP(InstanteHTTP t, bool ok) {
  Cerrojo l(mu_);
  if (ok && !tcpFin_) tcpFin_ = t;
}

void trazaHTTPV2::inicioTLS(InstanteHTTP t) {
  Cerrojo l(mu_);
  ++tlsIntentos_;
  tlsInicio_ = t;
  tlsFin_.reset();
  tlsOK_ = false;
}

void trazaHTTPV2::finTLS(InstanteHTTP t, bool ok) {
  Cerrojo l(mu_);
  tlsFin_ = t;
  tlsOK_ = ok;
}

void trazaHTTPV2::conexionObtenida(bool reusada) {
  Cerrojo l(mu_);
  ++conexionesAdquiridas_;
  reusada_ = reusada;
  // Espera y primer byte se refieren siempre a la última conexión usada.
  escrito_.reset();
  primerByte_.reset();
}

void trazaHTTPV2::peticionEscrita(InstanteHTTP t, bool ok) {
  Cerrojo l(mu_);
  if (ok) escrito_ = t;
}

void trazaHTTPV2::primerByteRecibido(InstanteHTTP t) {
  Cerrojo l(mu_);
  if (!primerByte_) primerByte_ = t;
}

namespace {
// Un SYN perdido se reenvía tras unos 1, 2 o 3 segundos.
bool tiempoDeSYNReenviado(double ms) {
  return (ms >= 850 && ms <= 1450) || (ms >= 1850 && ms <= 2450) || (ms >= 2850 && ms <= 3450);
}
}  // namespace

void trazaHTTPV2::llenar(MuestraV2& m, InstanteHTTP t0, InstanteHTTP t1, bool cicloTerminado,
                         const Resultado<>& peticion) {
  Cerrojo l(mu_);
  m.Reusada = reusada_;
  m.IntentosTCP = tcpIntentos_;

  // Las fases de conexión solo valen para una única conexión abierta para esta petición.
  const bool conexionPropia = !reusada_ && conexionesAdquiridas_ <= 1;
  m.DNSMs.reset();
  m.TCPMs.reset();
  m.TLSMs.reset();
  if (conexionPropia) {
    if (dnsOK_ && dnsIntentos_ == 1) m.DNSMs = intervaloHTTPV2(dnsInicio_, dnsFin_);
    m.TCPMs = intervaloHTTPV2(tcpInicio_, tcpFin_);
    if (tlsOK_ && tlsIntentos_ == 1) m.TLSMs = intervaloHTTPV2(tlsInicio_, tlsFin_);
  }

  m.EsperaMs = intervaloHTTPV2(escrito_, primerByte_);
  m.TTFBMs = intervaloHTTPV2(t0, primerByte_);
  m.TotalMs = intervaloHTTPV2(t0, t1);

  // With several attempts a long time may come from the retries themselves, so a single attempt is
  // required: 1020 ms counts, 1500 ms doesn't.
  m.SYNCompatible = conexionPropia && m.TCPMs && tcpIntentos_ == 1 && tiempoDeSYNReenviado(*m.TCPMs);

  m.DescargaMs.reset();
  if (peticion.ok()) {
    m.DescargaMs = intervaloHTTPV2(primerByte_, t1);
    return;
  }
  // Checked before the error code, so a request cut by the end of its cycle isn't classed as a
  // timeout.
  if (cicloTerminado) {
    m.FaseError = "cancelado";
    m.TipoError = "cancelado";
    m.SYNCompatible = false;
    return;
  }
  m.TipoError = tipoErrorHTTPV2(peticion.error());
  if (m.HTTPStatus != 0) {
    m.FaseError = "descarga";
    return;
  }
  // The first phase that fits wins, so the order matters. A deadline that expires during DNS, with
  // no TCP attempt begun, still gives "dns" through the counters.
  if (peticion.error().Codigo == CodigoError::resolucion ||
      (dnsIntentos_ > 0 && !dnsOK_ && tcpIntentos_ == 0)) {
    m.FaseError = "dns";
  } else if (tcpIntentos_ > 0 && !tcpFin_ && conexionesAdquiridas_ == 0) {
    m.FaseError = "tcp";
  } else if (tlsIntentos_ > 0 && !tlsOK_) {
    m.FaseError = "tls";
  } else if (conexionesAdquiridas_ > 0 || escrito_ || primerByte_) {
    m.FaseError = "espera";
  } else {
    m.FaseError = "conexion";
  }
}

}  // namespace trovak
