#include "analisis/comparacion.h"

#include <utility>

#include "analisis/diagnostico.h"
#include "analisis/importado.h"
#include "comun/estadisticas.h"
#include "red/reporte_json.h"

namespace trovak {

namespace {

constexpr std::string_view kNota =
    "Diferencia descriptiva Wi-Fi menos cable; ventanas distintas no prueban causalidad. Mantenga la misma red de salida cuando sea posible.";
constexpr std::string_view kNotaParametros = " Las duraciones o intervalos también son distintos.";

// A run without that key gives an empty summary, which compararV2 then rejects for having no
// attempts.
ResumenDestinoV2 resumenERPNueva(const ReporteV2& r) {
  auto resumenes = resumirDestinosV2(r.Ciclos);
  auto it = resumenes.find("erp/nueva");
  return it == resumenes.end() ? ResumenDestinoV2{} : std::move(it->second);
}

// Diferencia de medianas ya redondeadas, redondeada otra vez; sin valor si falta una.
std::optional<double> deltaMediana(const std::optional<Estadisticas>& cable,
                                   const std::optional<Estadisticas>& wifi) {
  if (!cable || !wifi) return std::nullopt;
  // Subtracting rounded values can leave a binary residue: 12.3 - 10.1 gives about
  // 2.200000000000001. A positive result means Wi-Fi had the higher median.
  return r2(wifi->MedianaMs - cable->MedianaMs);
}

}  // namespace

std::string tipoConexionV2(const ReporteV2& r) {
  std::string comun;
  // The first deciding cycle wins: cable, wifi, other gives "ambigua", but cable, other, wifi
  // gives "desconocido".
  for (const CicloV2& c : r.Ciclos) {
    const std::string& tipo = c.Red.Tipo;
    if (tipo != "cable" && tipo != "wifi") return "desconocido";
    if (!comun.empty() && tipo != comun) return "ambigua";
    comun = tipo;
  }
  return comun.empty() ? "desconocido" : comun;
}

Resultado<ComparacionV2> compararV2(const ReporteV2& a, const ReporteV2& b) {
  if (a.Sesion.empty() || a.Sesion != b.Sesion || a.Corrida == b.Corrida) {
    return Error{std::string(kErrSesionComparacion)};
  }
  const ReporteV2* cable = &a;
  const ReporteV2* wifi = &b;
  if (tipoConexionV2(a) == "wifi" && tipoConexionV2(b) == "cable") std::swap(cable, wifi);
  if (tipoConexionV2(*cable) != "cable" || tipoConexionV2(*wifi) != "wifi") {
    return Error{std::string(kErrTipoComparacion)};
  }

  ComparacionV2 c;
  c.Cable = resumenERPNueva(*cable);
  c.WiFi = resumenERPNueva(*wifi);
  if (c.Cable.Intentos == 0 || c.WiFi.Intentos == 0) return Error{std::string(kErrIntentosComparacion)};
  c.Sesion = cable->Sesion;
  c.Nota = kNota;
  if (cable->Parametros.DuracionMin != wifi->Parametros.DuracionMin ||
      cable->Parametros.IntervaloS != wifi->Parametros.IntervaloS) {
    c.Nota += kNotaParametros;
  }
  c.DeltaTCPMedianaMs = deltaMediana(c.Cable.TCP, c.WiFi.TCP);
  c.DeltaTTFBMedianaMs = deltaMediana(c.Cable.TTFB, c.WiFi.TTFB);
  return c;
}

}  // namespace trovak
