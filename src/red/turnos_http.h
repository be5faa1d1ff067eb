// Turnos de las muestras por host y conexiones ociosas guardadas entre muestras, iguales para
// los dos transportes HTTPS. `Conexion` es lo que un transporte guarda para reutilizar (un asa
// que se cierra al destruirse: un manejador multi de libcurl, una conexión TLS de la plataforma);
// vacía, no hay nada que guardar.
//
// Un turno por muestra: como mucho `ConexionesPorHost` a la vez en cada host; quien no lo
// obtiene espera hasta que se libere uno o termine su contexto. Al devolver el turno se guarda
// la conexión que se le dejó si el cliente mantiene conexiones y caben (`OciosasPorHost`,
// `OciosasTotales`); una ociosa más vieja que `VidaOciosa` no se entrega. Todo cierre ocurre
// fuera del cerrojo: el aviso de cierre TLS va por la red.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "comun/contexto.h"
#include "red/cliente_http.h"

namespace trovak {

template <class Conexion>
class TurnosHTTP {
 public:
  explicit TurnosHTTP(const AjustesClienteHTTP& ajustes) : ajustes_(ajustes) {}
  TurnosHTTP(const TurnosHTTP&) = delete;
  TurnosHTTP& operator=(const TurnosHTTP&) = delete;

  // Turno de una muestra en un host. Al destruirse lo devuelve y guarda (o cierra) la conexión
  // que se le haya dejado con `guardar`.
  class Turno {
   public:
    Turno(Turno&& o) noexcept
        : turnos_(std::exchange(o.turnos_, nullptr)),
          host_(std::move(o.host_)),
          ociosa_(std::move(o.ociosa_)),
          guardada_(std::move(o.guardada_)) {}
    Turno& operator=(Turno&&) = delete;
    ~Turno() {
      if (turnos_ != nullptr) turnos_->devolver(host_, std::move(guardada_));
    }

    // La conexión ociosa que se entregó con el turno (vacía si no había); pasa a quien la toma.
    Conexion tomarOciosa() { return std::move(ociosa_); }
    // Conexión que puede servir a la muestra siguiente.
    void guardar(Conexion c) { guardada_ = std::move(c); }

   private:
    friend class TurnosHTTP;
    Turno(TurnosHTTP* turnos, std::string host, Conexion ociosa)
        : turnos_(turnos), host_(std::move(host)), ociosa_(std::move(ociosa)) {}

    TurnosHTTP* turnos_;
    std::string host_;
    Conexion ociosa_;
    Conexion guardada_;
  };

  // Espera un turno para `host` mientras `ctx` siga vivo (su cancelación despierta la espera;
  // cada espera dura como mucho 1 s o lo que quede de su plazo). nullopt si terminó antes.
  std::optional<Turno> tomar(const std::string& host, const ContextoPtr& ctx) {
    const int aviso = ctx->alCancelar([this] {
      std::lock_guard<std::mutex> l(mu_);
      cambio_.notify_all();
    });
    std::vector<Ociosa> vencidas;  // se cierran al salir, ya sin el cerrojo
    std::optional<Turno> turno;
    {
      std::unique_lock<std::mutex> l(mu_);
      Host& h = hosts_[host];
      while (h.enUso >= ajustes_.ConexionesPorHost && !ctx->terminado()) {
        auto hasta = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        if (auto p = ctx->plazo(); p && *p < hasta) hasta = *p;
        cambio_.wait_until(l, hasta);
      }
      if (h.enUso < ajustes_.ConexionesPorHost && !ctx->terminado()) {
        ++h.enUso;
        turno.emplace(Turno(this, host, ociosaVigente(h, vencidas)));
      }
    }
    ctx->quitarAviso(aviso);
    return turno;
  }

  // Cierra las conexiones ociosas guardadas (al terminar la corrida).
  void cerrarOciosas() {
    std::vector<Ociosa> cerrar;
    std::lock_guard<std::mutex> l(mu_);
    for (auto& [host, h] : hosts_) {
      for (auto& o : h.ociosas) cerrar.push_back(std::move(o));
      h.ociosas.clear();
    }
    ociosasTotales_ = 0;
    // `cerrar` se destruye después de soltar el cerrojo (orden inverso de declaración).
  }

 private:
  struct Ociosa {
    Conexion conexion;
    std::chrono::steady_clock::time_point desde;
  };
  struct Host {
    int enUso = 0;                // turnos entregados
    std::vector<Ociosa> ociosas;  // conexiones guardadas, la más reciente al final
  };

  // Con el cerrojo: la ociosa más reciente que no haya pasado su vida; las vencidas van a
  // `vencidas`.
  Conexion ociosaVigente(Host& h, std::vector<Ociosa>& vencidas) {
    const auto ahora = std::chrono::steady_clock::now();
    while (!h.ociosas.empty()) {
      Ociosa o = std::move(h.ociosas.back());
      h.ociosas.pop_back();
      --ociosasTotales_;
      if (ahora - o.desde <= ajustes_.VidaOciosa) return std::move(o.conexion);
      vencidas.push_back(std::move(o));
    }
    return Conexion();
  }

  void devolver(const std::string& host, Conexion conexion) {
    Conexion cerrar;  // se destruye después de soltar el cerrojo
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
    cambio_.notify_all();
  }

  const AjustesClienteHTTP ajustes_;
  std::mutex mu_;
  std::condition_variable cambio_;
  std::map<std::string, Host> hosts_;
  int ociosasTotales_ = 0;
};

}  // namespace trovak
