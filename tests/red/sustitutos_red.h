// Sustitutos de la sonda de eco para las pruebas de las series: responden con un guion
// de palabras y anotan con qué se les llamó. Nunca envían nada.
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "plataforma/red.h"

namespace trovak::pruebas {

struct LlamadaSonda {
  DireccionIP ip;
  int ttl = 0;
  int carga = 0;
  bool noFragmentar = false;
  std::chrono::nanoseconds restante{0};  // lo que le quedaba al contexto de la sonda
};

// Devuelve las palabras del guion en orden (la última se repite) con 7 ms de ida y vuelta
// para "ok" y "ttl_expirado".
class SondaGuionada {
 public:
  explicit SondaGuionada(std::vector<std::string> guion) : guion_(std::move(guion)) {}

  FuncionSondaICMP funcion() {
    return [this](const ContextoPtr& ctx, const DireccionIP& ip, int ttl, int carga, bool df) {
      std::lock_guard<std::mutex> l(m_);
      llamadas_.push_back({ip, ttl, carga, df, ctx->restante().value_or(std::chrono::hours(1))});
      const std::string& p = guion_[std::min(llamadas_.size() - 1, guion_.size() - 1)];
      ResultadoICMP r{p, std::nullopt};
      if (p == "ok" || p == "ttl_expirado") r.RTTMs = 7;
      return r;
    };
  }
  std::vector<LlamadaSonda> llamadas() {
    std::lock_guard<std::mutex> l(m_);
    return llamadas_;
  }

 private:
  std::mutex m_;
  std::vector<std::string> guion_;
  std::vector<LlamadaSonda> llamadas_;
};

}  // namespace trovak::pruebas
