// El hijo con tubo privado de Windows (solo capa Windows): un hilo lee lo que el hijo escribe y
// lo guarda con un tope; la escritura va directa. Lo comparten el arranque con tuberías
// anónimas heredadas por lpReserved2 y el de las pruebas bajo Wine con FIFO.
#pragma once

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "plataforma/hijo_con_tubo.h"
#include "plataforma/windows/manejador_windows.h"

namespace trovak::plataforma {

inline constexpr DWORD kBloque = 65536;
// Lo más que se guarda sin que nadie lo lea: por encima, el hilo lector deja de leer y el hijo
// espera con su tubo lleno, en lugar de crecer la memoria sin límite.
inline constexpr std::size_t kMaxGuardado = 32u << 20;

class HijoConTuboWindows final : public HijoConTubo {
 public:
  // Sin `proceso` (un programa de Linux bajo Wine, que no tiene proceso de Windows, con el tubo
  // por FIFO): su lectura se sondea, su fin no se ve (esperar() solo vuelve con el plazo) y
  // terminarlo es cerrarle la entrada, con lo que el navegador se cierra.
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
    if (proceso_) ::WaitForSingleObject(proceso_.get(), INFINITE);
    escritura_ = Manejador();
    lector_.join();
  }

  bool escribir(std::string_view bytes) override {
    const std::lock_guard<std::mutex> l(escribiendo_);
    if (!escritura_) return false;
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
    if (!proceso_) {
      std::unique_lock<std::mutex> l(mu_);
      if (!cv_.wait_for(l, plazo, [this] { return fin_; })) return std::nullopt;
      return 0;  // la lectura falló: el tubo ya no existe
    }
    const auto ms = static_cast<DWORD>(std::clamp<std::int64_t>(plazo.count(), 0, 1'000'000'000));
    if (::WaitForSingleObject(proceso_.get(), ms) != WAIT_OBJECT_0) return std::nullopt;
    DWORD codigo = 0;
    if (!::GetExitCodeProcess(proceso_.get(), &codigo)) return std::nullopt;
    return static_cast<int>(codigo);
  }

  unsigned long pid() const override { return proceso_ ? ::GetProcessId(proceso_.get()) : 0; }

  void terminar() override {
    if (trabajo_) ::TerminateJobObject(trabajo_.get(), 1);
    if (!proceso_) {
      // El hijo de Linux termina al ver el fin de su entrada. Una escritura que espera con el
      // tubo lleno se queda con él; el destructor lo cierra después.
      const std::unique_lock<std::mutex> l(escribiendo_, std::try_to_lock);
      if (l.owns_lock()) escritura_ = Manejador();
    }
  }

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
      if (n == 0) {
        // Bajo Wine una FIFO da cero bytes mientras no hay nada que leer (y también al final,
        // sin distinguirlo): se vuelve a mirar en un momento.
        if (!proceso_) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        continue;
      }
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

}  // namespace trovak::plataforma
