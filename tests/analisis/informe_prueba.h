// Informes de red de prueba: una corrida exportada y coherente que pasa la comprobación
// de importación y la de correlación, para que cada prueba cambie solo lo que estudia.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "comun/tiempo.h"
#include "red/reporte.h"

namespace trovak::prueba {

inline constexpr std::int64_t kSeg = 1'000'000'000;
inline constexpr std::int64_t kMs = 1'000'000;

inline Tiempo hora(const char* rfc3339) { return *leerRFC3339(rfc3339); }

// Inicio de la corrida base.
inline Tiempo inicioBase() { return hora("2024-03-05T10:00:00Z"); }

// Muestra correcta y rápida que empieza `desdeMs` tras el inicio del ciclo y dura 400 ms.
inline MuestraV2 muestraSana(const CicloV2& c, std::string destino, std::string modo,
                             std::int64_t desdeMs = 100) {
  MuestraV2 m;
  m.Ciclo = c.Numero;
  m.Destino = std::move(destino);
  m.Modo = std::move(modo);
  m.InicioUTC = c.InicioUTC.mas(desdeMs * kMs);
  m.FinUTC = m.InicioUTC.mas(400 * kMs);
  m.OK = true;
  m.Reusada = m.Modo == "reutilizada";
  if (!m.Reusada) {
    m.DNSMs = 5;
    m.TCPMs = 20;
    m.TLSMs = 30;
  }
  m.EsperaMs = 40;
  m.TTFBMs = 100;
  m.DescargaMs = 10;
  m.TotalMs = 110;
  m.HTTPStatus = 200;
  m.BytesLeidos = 512;
  m.IntentosTCP = m.Reusada ? 0 : 1;
  return m;
}

// Ciclo `numero` que empieza `(numero − 1) × 30 s + 1 s` tras el inicio y dura 10 s, con
// las cinco muestras en su orden habitual.
inline CicloV2 cicloBase(std::int64_t numero, const std::string& tipo = "cable") {
  CicloV2 c;
  c.Numero = numero;
  c.InicioUTC = inicioBase().mas((numero - 1) * 30 * kSeg + kSeg);
  c.FinUTC = c.InicioUTC.mas(10 * kSeg);
  c.Red.Tipo = tipo;
  c.Red.MarcaUTC = c.InicioUTC;
  c.Red.Gateway.Estado = "sin_gateway";
  c.Red.EcoERP.Estado = "sin_destino";
  c.Muestras = {muestraSana(c, "cloudflare", "nueva"), muestraSana(c, "erp", "nueva"),
                muestraSana(c, "erp", "reutilizada"), muestraSana(c, "estatico", "nueva"),
                muestraSana(c, "google", "nueva")};
  return c;
}

// Corrida exportada con consentimiento, completada, de `ciclos` ciclos de 30 s.
inline ReporteV2 informeBase(int ciclos = 2, const std::string& tipo = "cable") {
  ReporteV2 r;
  r.Esquema = std::string(kEsquemaRed);
  r.Version = std::string(kVersion);
  r.Sesion = "0123456789abcdef01234567";
  r.Corrida = "89abcdef0123456789abcdef";
  r.InicioUTC = inicioBase();
  r.Estado = "completado";
  r.Parametros = {5, 30, false, false, false};
  for (int i = 1; i <= ciclos; ++i) r.Ciclos.push_back(cicloBase(i, tipo));
  r.FinUTC = r.Ciclos.back().FinUTC.mas(2 * kSeg);
  r.ExportadoUTC = r.FinUTC->mas(60 * kSeg);
  r.Consentimiento = true;
  return r;
}

}  // namespace trovak::prueba
