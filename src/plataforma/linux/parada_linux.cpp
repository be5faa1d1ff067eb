#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <thread>

#include "plataforma/parada.h"

namespace trovak::plataforma {

namespace {

constexpr std::array<int, 4> kSenales = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Extremo de escritura del tubo del manejador (uno por proceso: hay una sola espera a la vez).
volatile std::sig_atomic_t tuboSenales = -1;

void alSenal(int numero) {
  const int guardado = errno;
  const auto byte = static_cast<unsigned char>(numero);
  [[maybe_unused]] const ssize_t n = ::write(tuboSenales, &byte, 1);
  errno = guardado;
}

}  // namespace

// En Linux ningún aviso obliga a terminar: la parada sigue su curso y nadie espera su fin.
struct EsperaParada::Estado : TurnoParada {
  using TurnoParada::TurnoParada;
  std::array<int, 2> tubo{-1, -1};
  std::array<struct sigaction, kSenales.size()> anteriores{};
  std::thread hilo;
};

EsperaParada::EsperaParada(std::function<void(bool)> alPedir, std::function<void()> ultimoRecurso,
                           std::chrono::milliseconds plazo)
    : estado_(std::make_unique<Estado>(std::move(alPedir), std::move(ultimoRecurso), plazo)) {
  if (::pipe2(estado_->tubo.data(), O_CLOEXEC) != 0) return;
  tuboSenales = estado_->tubo[1];
  struct sigaction accion {};
  accion.sa_handler = alSenal;
  sigemptyset(&accion.sa_mask);
  accion.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < kSenales.size(); ++i)
    ::sigaction(kSenales[i], &accion, &estado_->anteriores[i]);
  estado_->hilo = std::thread([e = estado_.get()] {
    for (;;) {
      unsigned char byte = 0;
      const ssize_t n = ::read(e->tubo[0], &byte, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0 || byte == 0) return;  // 0: la espera se deshace
      e->avisar();
    }
  });
}

EsperaParada::~EsperaParada() {
  if (!estado_->hilo.joinable()) return;
  // Las señales vuelven a su efecto anterior antes de cerrar el tubo.
  for (std::size_t i = 0; i < kSenales.size(); ++i)
    ::sigaction(kSenales[i], &estado_->anteriores[i], nullptr);
  const unsigned char fin = 0;
  [[maybe_unused]] const ssize_t n = ::write(estado_->tubo[1], &fin, 1);
  estado_->hilo.join();
  estado_->cerrar();
  tuboSenales = -1;
  ::close(estado_->tubo[0]);
  ::close(estado_->tubo[1]);
}

void EsperaParada::terminada() { estado_->terminada(); }

}  // namespace trovak::plataforma
