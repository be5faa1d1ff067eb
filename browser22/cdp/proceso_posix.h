// El navegador como proceso hijo en Linux, con el tubo de DevTools en sus descriptores 3
// (lee las órdenes) y 4 (escribe respuestas y sucesos), su entorno explícito y en su propio
// grupo de procesos: al destruirlo, el grupo entero (con sus procesos auxiliares) termina.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "transporte.h"

namespace trovak::browser22::cdp {

class ProcesoPosix {
 public:
  ProcesoPosix() = default;
  ~ProcesoPosix();
  ProcesoPosix(const ProcesoPosix&) = delete;
  ProcesoPosix& operator=(const ProcesoPosix&) = delete;

  // Arranca `ejecutable` con `argumentos` y `entorno`; entrada y salidas en /dev/null. Da el
  // transporte hacia su tubo, o nullptr si no arrancó.
  std::unique_ptr<Transporte> arrancar(const std::string& ejecutable,
                                       const std::vector<std::string>& argumentos,
                                       const std::map<std::string, std::string>& entorno);

  // Arranca sin tubo y espera su fin hasta `plazo`; da su código de salida, o -1.
  int arrancarYEsperar(const std::string& ejecutable, const std::vector<std::string>& argumentos,
                       const std::map<std::string, std::string>& entorno, std::chrono::milliseconds plazo);

  // Espera su fin hasta `plazo`; si no terminó, mata al grupo. Después ya no hay proceso.
  void terminar(std::chrono::milliseconds plazo);
  pid_t pid() const { return pid_; }

 private:
  bool lanzar(const std::string& ejecutable, const std::vector<std::string>& argumentos,
              const std::map<std::string, std::string>& entorno, int fd3, int fd4);
  pid_t pid_ = -1;
  int estado_ = -1;  // código de salida del último proceso esperado
};

}  // namespace trovak::browser22::cdp
