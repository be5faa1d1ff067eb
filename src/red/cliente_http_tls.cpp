/*
 * Hands out per-host turns and keeps idle TLS connections between samples. tomarTurno yields a
 * Turno that may carry an idle connection; the caller leaves a reusable one in it with guardar,
 * and destroying the Turno runs devolver, which frees the turn and stores or closes that
 * connection. The hosts, their idle lists and the total are guarded by mu_.
 */
#include "red/cliente_http_tls.h"

namespace trovak {

void ClienteHTTPTLS::cerrarOciosas() {
  std::vector<Ociosa> cerrar;
  {
    std::lock_guard<std::mutex> l(mu_);
    for (auto& [host, h] : hosts_) {
      for (auto& o : h.ociosas) cerrar.push_back(std::move(o));
      h.ociosas.clear();
    }
    ociosasTotales_ = 0;
  }
  // Se cierran fuera del cerrojo: el aviso de cierre TLS va por la red.
}

std::optional<ClienteHTTPTLS::Turno> ClienteHTTPTLS::tomarTurno(const std::string& host,
                                                                const ContextoPtr& ctx) {
  // La cancelación despierta la espera; el plazo acota cada espera.
  const int aviso = ctx->alCancelar([this] {
    std::lock_guard<std::mutex> l(mu_);
    cambio_.notify_all();
  });
  std::unique_ptr<plataforma::ConexionTLS> ociosa;
  // Declared outside the locked block, so expired connections are closed after mu_ is released.
  std::vector<Ociosa> viejas;
  {
    std::unique_lock<std::mutex> l(mu_);
    // The reference stays valid across the wait: std::map nodes do not move and no method of the
    // class erases a host.
    Host& h = hosts_[host];
    if (!esperarTurnoHTTP(l, cambio_, *ctx, h.enUso, ajustes_.ConexionesPorHost)) {
      l.unlock();
      ctx->quitarAviso(aviso);
      return std::nullopt;
    }
    // La ociosa más reciente que no haya pasado su vida; las vencidas se cierran.
    const auto ahora = std::chrono::steady_clock::now();
    // devolver appends under the lock with the current time, so the back is the newest and, once
    // it has expired, the rest have too. With a 30 s limit and ages of 50 and 40 s, both go to
    // viejas and ociosa stays null.
    while (!h.ociosas.empty()) {
      Ociosa o = std::move(h.ociosas.back());
      h.ociosas.pop_back();
      --ociosasTotales_;
      if (ahora - o.desde <= ajustes_.VidaOciosa) {
        ociosa = std::move(o.conexion);
        break;
      }
      viejas.push_back(std::move(o));
    }
  }
  ctx->quitarAviso(aviso);
  return Turno(this, host, std::move(ociosa));
}

void ClienteHTTPTLS::devolver(const std::string& host, std::unique_ptr<plataforma::ConexionTLS> conexion) {
  std::unique_ptr<plataforma::ConexionTLS> cerrar;
  {
    std::lock_guard<std::mutex> l(mu_);
    Host& h = hosts_[host];
    --h.enUso;
    if (conexion && ajustes_.MantenerConexion &&
        static_cast<int>(h.ociosas.size()) < ajustes_.OciosasPorHost &&
        ociosasTotales_ < ajustes_.OciosasTotales) {
      h.ociosas.push_back({std::move(conexion), std::chrono::steady_clock::now()});
      ++ociosasTotales_;
    } else {
      cerrar = std::move(conexion);
    }
    // One condition variable serves all hosts, so waking a single waiter could pick one that waits
    // for another host.
    cambio_.notify_all();
  }
}

ClienteHTTPTLS::Turno::Turno(ClienteHTTPTLS* cliente, std::string host,
                             std::unique_ptr<plataforma::ConexionTLS> ociosa)
    : cliente_(cliente), host_(std::move(host)), ociosa_(std::move(ociosa)) {}

ClienteHTTPTLS::Turno::Turno(Turno&& o) noexcept
    : cliente_(o.cliente_),
      host_(std::move(o.host_)),
      ociosa_(std::move(o.ociosa_)),
      guardada_(std::move(o.guardada_)) {
  // Otherwise the moved-from Turno would also call devolver and subtract from enUso a second time.
  o.cliente_ = nullptr;
}

ClienteHTTPTLS::Turno::~Turno() {
  if (cliente_ != nullptr) cliente_->devolver(host_, std::move(guardada_));
}

ClienteHTTPV2Ptr nuevoClienteHTTPV2(bool mantenerConexion, int conexionesPorHost) {
  return std::make_shared<ClienteHTTPTLS>(ajustesClienteV2(mantenerConexion, conexionesPorHost));
}

}  // namespace trovak
