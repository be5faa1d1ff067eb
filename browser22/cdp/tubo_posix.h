// Transporte sobre dos descriptores POSIX: uno para leer lo que escribe el navegador (su
// descriptor 4) y otro para escribirle (su descriptor 3). Se queda con los dos y los cierra.
#pragma once

#include <mutex>

#include "transporte.h"

namespace trovak::browser22::cdp {

class TuboPosix : public Transporte {
 public:
  // `lectura` y `escritura` pueden ser el mismo descriptor (un socket). Ignora SIGPIPE en todo
  // el proceso: escribir a un navegador que murió debe dar un error, no terminar el programa.
  TuboPosix(int lectura, int escritura);
  ~TuboPosix() override;
  TuboPosix(const TuboPosix&) = delete;
  TuboPosix& operator=(const TuboPosix&) = delete;

  bool enviar(std::string_view mensaje) override;
  Recepcion recibir(std::chrono::milliseconds plazo) override;

 private:
  int lectura_;
  int escritura_;
  std::mutex escribiendo_;
  DivisorMensajes divisor_;
  bool fin_ = false;
};

}  // namespace trovak::browser22::cdp
