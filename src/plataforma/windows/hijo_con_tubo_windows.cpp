#include <windows.h>

#include <cstdint>

#include "plataforma/bloque_descriptores.h"
#include "plataforma/windows/arranque_windows.h"
#include "plataforma/windows/hijo_con_tubo_windows.h"

namespace trovak::plataforma {

namespace {

// Tubería anónima cuyo extremo de este proceso no se hereda; el del hijo sí.
struct Tuberia {
  Manejador propio;
  Manejador delHijo;
};

// `haciaElHijo`: el hijo lee (su descriptor 3); si no, escribe (su descriptor 4).
std::optional<Tuberia> crearTuberia(bool haciaElHijo) {
  HANDLE lectura = nullptr, escritura = nullptr;
  if (!::CreatePipe(&lectura, &escritura, nullptr, kBloque)) return std::nullopt;
  Tuberia t;
  t.propio = Manejador(haciaElHijo ? escritura : lectura);
  t.delHijo = Manejador(haciaElHijo ? lectura : escritura);
  if (!::SetHandleInformation(t.delHijo.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) return std::nullopt;
  return t;
}

}  // namespace

std::unique_ptr<HijoConTubo> arrancarConTubo(const OrdenPrograma& orden) {
  auto aHijo = crearTuberia(true);
  auto deHijo = crearTuberia(false);
  SECURITY_ATTRIBUTES heredable{sizeof heredable, nullptr, TRUE};
  Manejador nulo(::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               &heredable, OPEN_EXISTING, 0, nullptr));
  Manejador trabajo = crearTrabajoQueMata();
  if (!aHijo || !deHijo || !nulo || !trabajo) return nullptr;

  // Descriptores 0 a 2 sin usar en el bloque: el C runtime del hijo los toma de los
  // manejadores estándar (el dispositivo nulo); 3 y 4 son las tuberías.
  const std::optional<std::uint64_t> tubos[] = {std::nullopt, std::nullopt, std::nullopt,
                                                reinterpret_cast<std::uintptr_t>(aHijo->delHijo.get()),
                                                reinterpret_cast<std::uintptr_t>(deHijo->delHijo.get())};
  auto bloque = bloqueDescriptoresHeredados(tubos);
  if (!bloque) return nullptr;

  ArranqueWindows a;
  a.orden = orden;
  a.entrada = a.salida = a.error = nulo.get();
  a.otros = {aHijo->delHijo.get(), deHijo->delHijo.get()};
  a.reservado2 = std::move(*bloque);
  Manejador proceso = arrancarEnTrabajo(a, trabajo.get());
  if (!proceso) return nullptr;
  // Los extremos del hijo se cierran aquí: el fin de su salida se ve cuando él la cierra.
  return std::make_unique<HijoConTuboWindows>(std::move(trabajo), std::move(proceso),
                                              std::move(aHijo->propio), std::move(deHijo->propio));
}

}  // namespace trovak::plataforma
