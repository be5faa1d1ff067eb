// Cliente HTTPS sobre la conexión TLS de la plataforma (Windows: Winsock y Schannel). Reparte
// turnos por host como el de libcurl y guarda las conexiones ociosas para la siguiente muestra
// cuando mantiene conexiones.
#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "comun/contexto.h"
#include "plataforma/conexion_tls.h"
#include "red/cliente_http.h"

namespace trovak {

class ClienteHTTPTLS final : public ClienteHTTP {
 public:
  explicit ClienteHTTPTLS(const AjustesClienteHTTP& ajustes) : ajustes_(ajustes) {
    plataforma::prepararConexionesTLS();
  }
  ~ClienteHTTPTLS() override = default;
  ClienteHTTPTLS(const ClienteHTTPTLS&) = delete;
  ClienteHTTPTLS& operator=(const ClienteHTTPTLS&) = delete;

  const AjustesClienteHTTP& ajustes() const override { return ajustes_; }
  void cerrarOciosas() override;

  // Turno de una muestra en un host, con la conexión ociosa de una muestra anterior si el
  // cliente la guardó (nula si no). Al destruirse devuelve el turno y guarda la conexión que
  // se le haya dejado con `guardar` o la cierra.
  class Turno {
   public:
    Turno(ClienteHTTPTLS* cliente, std::string host, std::unique_ptr<plataforma::ConexionTLS> ociosa);
    Turno(Turno&& o) noexcept;
    Turno& operator=(Turno&&) = delete;
    ~Turno();
    // La conexión ociosa que se entregó con el turno (pasa a quien la toma).
    std::unique_ptr<plataforma::ConexionTLS> tomarOciosa() { return std::move(ociosa_); }
    // Conexión sana tras una respuesta completa: se guarda al devolver el turno si el cliente
    // mantiene conexiones.
    void guardar(std::unique_ptr<plataforma::ConexionTLS> c) { guardada_ = std::move(c); }

   private:
    ClienteHTTPTLS* cliente_;
    std::string host_;
    std::unique_ptr<plataforma::ConexionTLS> ociosa_;
    std::unique_ptr<plataforma::ConexionTLS> guardada_;
  };

  // Espera un turno para `host` mientras el contexto siga vivo; nullopt si terminó antes.
  std::optional<Turno> tomarTurno(const std::string& host, const ContextoPtr& ctx);

 private:
  struct Ociosa {
    std::unique_ptr<plataforma::ConexionTLS> conexion;
    std::chrono::steady_clock::time_point desde;
  };
  struct Host {
    int enUso = 0;
    std::vector<Ociosa> ociosas;
  };
  void devolver(const std::string& host, std::unique_ptr<plataforma::ConexionTLS> conexion);

  AjustesClienteHTTP ajustes_;
  std::mutex mu_;
  std::condition_variable cambio_;
  std::map<std::string, Host> hosts_;
  int ociosasTotales_ = 0;
};

}  // namespace trovak
