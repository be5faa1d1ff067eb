// Servidor HTTP/1.1 de bucle local (127.0.0.1): un hilo por conexión, plazo total de 10 s
// para leer las cabeceras de cada petición y ningún otro plazo, límite de cuerpo por
// ruta, HEAD sin cuerpo y apagado ordenado con límite de tiempo.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "app/fijos.h"
#include "app/servicio.h"

namespace trovak {

class ServidorHTTP {
 public:
  struct Ajustes {
    std::chrono::milliseconds plazoCabeceras = kPlazoCabeceras;
  };

  // Enlaza 127.0.0.1:`puerto` (0 = libre). nullptr y el texto del error si no se pudo.
  static std::unique_ptr<ServidorHTTP> escuchar(std::int64_t puerto, std::string& error);
  static std::unique_ptr<ServidorHTTP> escuchar(std::int64_t puerto, std::string& error, Ajustes ajustes);

  ~ServidorHTTP();
  ServidorHTTP(const ServidorHTTP&) = delete;
  ServidorHTTP& operator=(const ServidorHTTP&) = delete;

  // Puerto enlazado de verdad.
  int puerto() const;

  // Empieza a aceptar conexiones en segundo plano. `alFallar` recibe el texto del error
  // si la escucha termina por algo que no es el apagado.
  void servir(Servicio servicio, std::function<void(const std::string&)> alFallar);

  // Deja de aceptar, cierra las conexiones en espera y deja terminar las peticiones en
  // curso durante `plazo`; después corta las que queden. Vuelve con todos los hilos acabados.
  void apagar(std::chrono::milliseconds plazo);

 private:
  struct Impl;
  explicit ServidorHTTP(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace trovak
