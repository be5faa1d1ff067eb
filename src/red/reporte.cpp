/*
 * Supplies the fixed table of HTTPS targets, the limits on run parameters and the random codes for
 * sessions and runs. The shorter overloads forward to the fuller ones, so each rule lives in one
 * place.
 */
#include "red/reporte.h"

#include <array>

#include "plataforma/aleatorio.h"
#include "plataforma/codigos.h"
#include "trovak/configuracion.h"

namespace trovak {

const std::vector<DestinoV2>& destinosV2() {
  // Built on the first call, with initialisation that is thread-safe by language rule; later calls
  // return the same vector.
  static const std::vector<DestinoV2> destinos = [] {
    auto url = [](std::string_view host, std::string_view camino) {
      return "https://" + std::string(host) + std::string(camino);
    };
    return std::vector<DestinoV2>{
        {"erp", url(config::hostERP, "/v4/web/index.php")},
        {"estatico", url(config::hostERP, "/v4/web/css/Nunito.css")},
        {"google", url(config::hostGoogle, "/generate_204")},
        {"cloudflare", url(config::hostCloudflare, "/favicon.ico")},
    };
  }();
  return destinos;
}

Resultado<> validarParametrosV2(std::int64_t duracionMin, std::int64_t intervaloS, [[maybe_unused]] bool ruta,
                                [[maybe_unused]] bool mtu, [[maybe_unused]] bool repetir) {
  // Both limits are inclusive. Duration is checked first, so if both values are wrong only its
  // error is reported.
  if (duracionMin < 2 || duracionMin > 120) return Error{"duración permitida: 2–120 minutos"};
  if (intervaloS != 30 && intervaloS != 60) return Error{"intervalo permitido: 30 o 60 segundos"};
  return {};
}

Resultado<> validarParametrosV2(const ParametrosV2& p) {
  return validarParametrosV2(p.DuracionMin, p.IntervaloS, p.Ruta, p.MTU, p.Repetir);
}

Resultado<std::string> codigoV2(const FuenteAzar& fuente) {
  std::array<unsigned char, 12> bytes{};
  // Returning here keeps the zero-filled or partly filled buffer from becoming a code.
  if (!fuente(bytes.data(), bytes.size())) {
    return Error{"la fuente de azar del sistema falló"};
  }
  return aHex(bytes.data(), bytes.size());
}

Resultado<std::string> codigoV2() { return codigoV2(plataforma::bytesAleatorios); }

}  // namespace trovak
