// Comparación descriptiva de dos corridas de red de un mismo caso de soporte, una por
// cable y otra por Wi-Fi: los resúmenes ERP de conexión nueva lado a lado y la diferencia
// Wi-Fi menos cable de las medianas de TCP y de primer byte.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "comun/error.h"
#include "red/decodificar.h"
#include "red/reporte.h"

namespace trovak {

inline constexpr std::string_view kErrDosImportados = "se requieren dos archivos QUELMAR 2 válidos";
inline constexpr std::string_view kErrSesionComparacion =
    "use dos corridas distintas del mismo código de sesión";
inline constexpr std::string_view kErrTipoComparacion =
    "se necesitan una corrida por cable y otra Wi-Fi con tipo no ambiguo";
inline constexpr std::string_view kErrIntentosComparacion =
    "ambas corridas necesitan intentos ERP observados";

struct ComparacionV2 {
  std::string Sesion;                        // código de sesión común
  ResumenDestinoV2 Cable;                    // resumen "erp/nueva" de la corrida por cable
  ResumenDestinoV2 WiFi;                     // resumen "erp/nueva" de la corrida Wi-Fi
  std::optional<double> DeltaTCPMedianaMs;   // mediana TCP Wi-Fi − cable, r2; sin valor si falta una
  std::optional<double> DeltaTTFBMedianaMs;  // lo mismo para el primer byte
  std::string Nota;                          // nota fija, con la frase de parámetros distintos
  friend bool operator==(const ComparacionV2&, const ComparacionV2&) = default;
};

void describir(auto& v, RegistroDe<ComparacionV2> auto& c) {
  v("sesion", c.Sesion);
  v("cable", c.Cable);
  v("wifi", c.WiFi);
  v("delta_tcp_mediana_ms", c.DeltaTCPMedianaMs);
  v("delta_ttfb_mediana_ms", c.DeltaTTFBMedianaMs);
  v("nota", c.Nota);
}

// Tipo de enlace de la corrida: "cable" o "wifi" si todos los ciclos coinciden;
// "ambigua" si mezclan ambos; "desconocido" sin ciclos o con un ciclo de otro tipo.
std::string tipoConexionV2(const ReporteV2& r);

// Compara dos informes ya comprobados; el orden de `a` y `b` no importa.
Resultado<ComparacionV2> compararV2(const ReporteV2& a, const ReporteV2& b);

// Cuerpo de POST /api/v2/comparacion: {"a": informe, "b": informe}.
struct CuerpoComparacionRed {
  ReporteV2 A;
  ReporteV2 B;
};
void describir(auto& v, RegistroDe<CuerpoComparacionRed> auto& c) {
  v("a", c.A);
  v("b", c.B);
}

}  // namespace trovak
