// El paquete del navegador privado en los sistemas sin lector de zip (Windows: MinGW no trae
// libzip y allí no hay aún navegador privado que empaquetar). El paquete incrustado está vacío,
// así que la medición de ingreso no se ofrece y nunca se llega a extraer; si alguien lo
// intentara, cualquier paquete se rechaza como inválido sin escribir nada.
#include "ingreso/paquete_once.h"

#include "plataforma/navegador_privado.h"

namespace trovak {

std::span<const std::string_view> archivosNavegadorOnce() { return plataforma::archivosNavegador(); }

std::optional<Error> extraerPayloadOnce(std::string_view, const std::filesystem::path&) {
  return Error{std::string(kErrPaqueteOnce)};
}

}  // namespace trovak
