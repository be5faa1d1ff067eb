// Datos de los bancos del estado de las corridas de red: sondas sustitutas con fases
// variadas y una red Wi-Fi con ecos, para llenar el motor con una corrida en tiempo acortado
// sin tocar la red.
#pragma once

#include <cmath>
#include <cstdint>

#include "../tests/red/sondas_falsas.h"

namespace trovak::banco {

// Valores deterministas y variados para las fases.
inline double variar(std::int64_t ciclo, int semilla, double base, double ancho) {
  const std::uint64_t x = static_cast<std::uint64_t>(ciclo * 7919 + semilla * 104729) * 2654435761ULL;
  return std::round((base + ancho * static_cast<double>(x % 1000) / 1000.0) * 100) / 100;
}

// Las sondas falsas de las pruebas, con fases variadas y una red Wi-Fi con ecos.
inline pruebas::SondasFalsas& sondasSinteticas() {
  static pruebas::SondasFalsas f;
  f.ajustarMuestra = [](MuestraV2& m) {
    m.Reusada = m.Modo == "reutilizada" && m.Ciclo > 1;
    const int semilla = static_cast<int>(m.Destino.size() + m.Modo.size());
    if (!m.Reusada) {
      m.DNSMs = variar(m.Ciclo, semilla, 8, 30);
      m.TCPMs = variar(m.Ciclo, semilla + 1, 15, 40);
      m.TLSMs = variar(m.Ciclo, semilla + 2, 30, 60);
      m.IntentosTCP = 1;
    }
    m.EsperaMs = variar(m.Ciclo, semilla + 3, 20, 200);
    m.TTFBMs = *m.EsperaMs + m.DNSMs.value_or(0) + m.TCPMs.value_or(0) + m.TLSMs.value_or(0);
    m.DescargaMs = variar(m.Ciclo, semilla + 4, 0.2, 5);
    m.TotalMs = *m.TTFBMs + *m.DescargaMs;
    m.HTTPStatus = m.Destino == "google" ? 204 : 200;
    m.BytesLeidos = m.Destino == "erp" ? 18342 : 318;
  };
  f.ajustarRed = [](RedV2& r) {
    r.Tipo = "wifi";
    r.SenalPct = 78;
    r.VelocidadMbps = 866;
    r.Gateway = {"medido", 4, 4, 0, 0, {}};
    for (int i = 0; i < 4; ++i) r.Gateway.Muestras.push_back({ahoraUTC(), "ok", static_cast<double>(2 + i)});
    r.EcoERP = r.Gateway;
  };
  return f;
}

}  // namespace trovak::banco
