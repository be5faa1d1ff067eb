#include <windows.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "plataforma/bloque_descriptores.h"
#include "plataforma/hijo_con_tubo.h"
#include "plataforma/windows/arranque_windows.h"
#include "plataforma/windows/manejador_windows.h"

namespace trovak::plataforma {

namespace {

constexpr DWORD kBloque = 65536;
// Lo más que se guarda sin que nadie lo lea: por encima, el hilo lector deja de leer y el hijo
// espera con su tubo lleno, en lugar de crecer la memoria sin límite.
constexpr std::size_t kMaxGuardado = 32u << 20;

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

class HijoConTuboWindows final : public HijoConTubo {
 public:
  HijoConTuboWindows(Manejador trabajo, Manejador proceso, Manejador escritura, Manejador lectura)
      : trabajo_(std::move(trabajo)),
        proceso_(std::move(proceso)),
        escritura_(std::move(escritura)),
        lectura_(std::move(lectura)) {
    // Las tuberías anónimas no admiten E/S superpuesta: un hilo lee y guarda lo que llega, y
    // leer() espera con plazo sobre lo guardado.
    lector_ = std::thread([this] { leerHastaElFin(); });
  }

  ~HijoConTuboWindows() override {
    {
      const std::lock_guard<std::mutex> l(mu_);
      cerrando_ = true;
    }
    cv_.notify_all();
    terminar();
    // Muerto todo el trabajo, nadie tiene ya el extremo de escritura y la lectura del hilo
    // termina con la tubería rota.
    ::WaitForSingleObject(proceso_.get(), INFINITE);
    escritura_ = Manejador();
    lector_.join();
  }

  bool escribir(std::string_view bytes) override {
    const std::lock_guard<std::mutex> l(escribiendo_);
    while (!bytes.empty()) {
      DWORD n = 0;
      const DWORD pedir = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), kBloque));
      if (!::WriteFile(escritura_.get(), bytes.data(), pedir, &n, nullptr) || n == 0) return false;
      bytes.remove_prefix(n);
    }
    return true;
  }

  LecturaTubo leer(std::chrono::milliseconds plazo) override {
    std::unique_lock<std::mutex> l(mu_);
    cv_.wait_for(l, plazo, [this] { return !recibido_.empty() || fin_; });
    LecturaTubo r;
    if (!recibido_.empty()) {
      r.estado = LecturaTubo::Estado::datos;
      r.bytes = std::exchange(recibido_, {});
      cv_.notify_all();  // el hilo lector vuelve a tener sitio
    } else {
      r.estado = fin_ ? LecturaTubo::Estado::fin : LecturaTubo::Estado::plazo;
    }
    return r;
  }

  std::optional<int> esperar(std::chrono::milliseconds plazo) override {
    const auto ms = static_cast<DWORD>(std::clamp<std::int64_t>(plazo.count(), 0, 1'000'000'000));
    if (::WaitForSingleObject(proceso_.get(), ms) != WAIT_OBJECT_0) return std::nullopt;
    DWORD codigo = 0;
    if (!::GetExitCodeProcess(proceso_.get(), &codigo)) return std::nullopt;
    return static_cast<int>(codigo);
  }

  void terminar() override { ::TerminateJobObject(trabajo_.get(), 1); }

 private:
  void leerHastaElFin() {
    std::string bloque(kBloque, '\0');
    for (;;) {
      {
        std::unique_lock<std::mutex> l(mu_);
        cv_.wait(l, [this] { return recibido_.size() < kMaxGuardado || cerrando_; });
        if (cerrando_) break;
      }
      DWORD n = 0;
      if (!::ReadFile(lectura_.get(), bloque.data(), kBloque, &n, nullptr)) break;
      if (n == 0) continue;
      {
        const std::lock_guard<std::mutex> l(mu_);
        recibido_.append(bloque.data(), n);
      }
      cv_.notify_all();
    }
    {
      const std::lock_guard<std::mutex> l(mu_);
      fin_ = true;
    }
    cv_.notify_all();
  }

  Manejador trabajo_;
  Manejador proceso_;
  Manejador escritura_;  // hacia el descriptor 3 del hijo
  Manejador lectura_;    // desde su descriptor 4; solo la usa el hilo lector
  std::mutex escribiendo_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::string recibido_;   // guardado por mu_
  bool fin_ = false;       // guardado por mu_
  bool cerrando_ = false;  // guardado por mu_: el destructor espera al hilo lector
  std::thread lector_;
};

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
