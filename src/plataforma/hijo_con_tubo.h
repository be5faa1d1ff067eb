// Un programa hijo que habla con este proceso por un tubo privado: lee lo que se le escribe en
// su descriptor 3 y escribe en su descriptor 4 (el modo --remote-debugging-pipe de Chromium y
// Microsoft Edge). Su entrada y sus salidas estándar van al dispositivo nulo y su entorno es
// exactamente el dado. El hijo y todo lo que arranque mueren cuando se destruye el objeto, o
// antes con terminar(). Implementación de Windows: el motor de DevTools de Linux tiene su
// propio arranque POSIX.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "plataforma/programa_hijo.h"

namespace trovak::plataforma {

// Lo que dio una espera de lectura.
struct LecturaTubo {
  enum class Estado { datos, plazo, fin };
  Estado estado = Estado::fin;
  std::string bytes;  // lo que llegó, si estado == datos
};

class HijoConTubo {
 public:
  virtual ~HijoConTubo() = default;
  // Escribe todos los bytes en el descriptor 3 del hijo; false si ya no lee. Se puede llamar
  // desde cualquier hilo: dos escrituras no se entremezclan. Espera mientras el tubo está lleno
  // y el hijo no lee; terminar() desde otro hilo la suelta con false.
  [[nodiscard]] virtual bool escribir(std::string_view bytes) = 0;
  // Espera bytes del descriptor 4 del hijo hasta `plazo`: todo lo llegado hasta ahora, plazo
  // si no llegó nada, o fin cuando el hijo cerró su extremo (terminó o se le mató) y ya se
  // entregó todo. Un solo hilo lee a la vez.
  virtual LecturaTubo leer(std::chrono::milliseconds plazo) = 0;
  // Espera hasta `plazo` a que el hijo termine; su código de salida, o nullopt si sigue vivo.
  virtual std::optional<int> esperar(std::chrono::milliseconds plazo) = 0;
  // Mata al hijo y a todo lo que arrancó, sin esperar a que cierre por sí mismo.
  virtual void terminar() = 0;
  // El identificador de su proceso en el sistema; 0 si no tiene uno propio (bajo Wine, un
  // programa de Linux por FIFO).
  virtual unsigned long pid() const = 0;
};

// Arranca el hijo; nullptr si no se pudo (el programa no existe, un texto no es UTF-8 válido,
// el sistema lo negó).
std::unique_ptr<HijoConTubo> arrancarConTubo(const OrdenPrograma& orden);

// Solo existe en la compilación de pruebas, para correr bajo Wine un navegador de Linux: Wine
// arranca un programa de Linux sin su bloque de descriptores (solo recibe los descriptores 0 a
// 2) y sin proceso de Windows que esperar. El tubo va entonces por dos FIFO ya creadas en
// `carpeta`: "a-navegador", la entrada estándar del hijo, y "de-navegador", su salida estándar,
// que un envoltorio del hijo vuelve a abrir como sus descriptores 3 y 4. Wine no distingue en
// una FIFO el fin de la falta de datos: la lectura se sondea y el fin del hijo no se ve (esperar()
// vuelve con el plazo); terminarlo es cerrarle la entrada. nullptr si no se pudo.
std::unique_ptr<HijoConTubo> arrancarConFifos(const OrdenPrograma& orden,
                                              const std::filesystem::path& carpeta);

}  // namespace trovak::plataforma
