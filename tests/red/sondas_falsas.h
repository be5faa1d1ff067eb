// Sondas sustitutas para probar el motor y el planificador sin tocar la red: responden al
// momento (o cuando un gancho de la prueba lo decide) y cuentan sus llamadas.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "analisis/diagnostico.h"
#include "comun/contexto.h"
#include "red/motor.h"
#include "red/sondas.h"

namespace trovak::pruebas {

struct SondasFalsas {
  // Ganchos opcionales que se llaman al empezar cada sonda (pueden bloquear).
  std::function<void(const ContextoPtr&, std::string_view destino, std::string_view modo, std::int64_t ciclo)>
      alMedirHTTP;
  std::function<void(const ContextoPtr&)> alMedirRed;
  // Ganchos opcionales que retocan la muestra correcta o la red antes de devolverlas (los
  // bancos dan así fases variadas).
  std::function<void(MuestraV2&)> ajustarMuestra;
  std::function<void(RedV2&)> ajustarRed;

  std::atomic<int> relojes{0};
  std::atomic<int> clientes{0};
  std::atomic<int> rutas{0};
  std::atomic<int> mtus{0};
  std::atomic<int> muestrasHechas{0};  // muestras HTTPS ya devueltas
  // Tiempo que quedaba al contexto del ciclo cuando empezó cada comprobación de red.
  std::mutex mu;
  std::vector<Contexto::Reloj::duration> restantesCiclo;

  SondasMotor sondas() {
    SondasMotor s;
    s.Reloj = [this](const ContextoPtr&) {
      ++relojes;
      return RelojV2{"estimado_ntp", ahoraUTC(), 1.5, 2.25};
    };
    s.Clientes = [this] {
      ++clientes;
      return ClientesHTTP{};
    };
    s.Http = [this](const ContextoPtr& ctx, ClienteHTTP*, std::string_view destino, std::string_view,
                    std::int64_t ciclo, std::string_view modo) {
      MuestraV2 m;
      m.Ciclo = ciclo;
      m.Destino = std::string(destino);
      m.Modo = std::string(modo);
      m.InicioUTC = ahoraUTC();
      if (alMedirHTTP) alMedirHTTP(ctx, destino, modo, ciclo);
      if (ctx->terminado()) {
        m.FaseError = "cancelado";
        m.TipoError = "cancelado";
      } else {
        m.OK = true;
        m.HTTPStatus = 200;
        m.Reusada = modo == "reutilizada";
        m.TTFBMs = 20;
        m.TotalMs = 25;
        if (ajustarMuestra) ajustarMuestra(m);
      }
      m.FinUTC = ahoraUTC();
      ++muestrasHechas;
      return m;
    };
    s.Red = [this](const ContextoPtr& ctx) {
      if (auto r = ctx->restante()) {
        std::lock_guard<std::mutex> l(mu);
        restantesCiclo.push_back(*r);
      }
      if (alMedirRed) alMedirRed(ctx);
      RedV2 r;
      r.Tipo = "cable";
      r.MarcaUTC = ahoraUTC();
      r.Gateway.Estado = "sin_gateway";
      r.EcoERP.Estado = "sin_destino";
      if (ajustarRed) ajustarRed(r);
      return r;
    };
    s.Ruta = [this](const ContextoPtr&) {
      ++rutas;
      return RutaV2{"completa", ahoraUTC(), true, {{1, "ok", 3}}};
    };
    s.Mtu = [this](const ContextoPtr&) {
      ++mtus;
      return MTUV2{"estimacion", ahoraUTC(), 1500, std::nullopt, {{1500, "ok"}}};
    };
    return s;
  }
};

// Espera hasta `limite` a que `cond` se cumpla, mirando cada milisegundo.
inline bool esperarQue(const std::function<bool()>& cond,
                       std::chrono::milliseconds limite = std::chrono::seconds(10)) {
  const auto fin = std::chrono::steady_clock::now() + limite;
  while (!cond()) {
    if (std::chrono::steady_clock::now() > fin) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Motor con sondas falsas y un segundo de corrida de `segundo`.
inline AjustesMotor ajustesFalsos(SondasFalsas& f, std::chrono::nanoseconds segundo) {
  AjustesMotor a;
  a.Sondas = f.sondas();
  a.Segundo = segundo;
  a.Diagnosticar = diagnosticarV2;
  return a;
}

}  // namespace trovak::pruebas
