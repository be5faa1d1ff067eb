// Servidor HTTP/1.1 de bucle local (127.0.0.1). Un solo hilo de E/S atiende todas las
// conexiones; cada petición completa se contesta en un hilo propio (un manejador puede
// tardar segundos sin frenar a las demás). Lo que aguanta frente a un cliente local hostil:
//  - un tope de conexiones simultáneas: al llegar a él se cierra la conexión ociosa más
//    antigua (esperando una petición, o descartando un cuerpo) y, si no hay ninguna, se
//    rechaza la nueva; un fallo al aceptar o al preparar una conexión nunca tumba el programa;
//  - plazos totales para las cabeceras, para el cuerpo y para escribir la respuesta; el
//    manejador no tiene plazo;
//  - el cuerpo solo se lee cuando el servicio da un límite para él (una petición que la
//    guardia rechaza no lo tiene); solo se admite la codificación de transferencia
//    "chunked" sola (cualquier otra: 501);
//  - como mucho `maxPesadas` peticiones pesadas a la vez: las demás esperan su turno antes de
//    leer el cuerpo, así que su cuerpo tampoco ocupa memoria mientras esperan.
// HEAD sin cuerpo y apagado ordenado con límite de tiempo.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "app/fijos.h"
#include "app/servicio.h"

namespace trovak {

class ServidorHTTP {
 public:
  struct Ajustes {
    std::chrono::milliseconds PlazoCabeceras = kPlazoCabeceras;
    std::chrono::milliseconds PlazoCuerpo = kPlazoCuerpo;
    std::chrono::milliseconds PlazoEscritura = kPlazoEscritura;
    std::size_t MaxConexiones = kMaxConexiones;
    std::size_t MaxPesadas = kMaxPeticionesPesadas;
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
  // curso durante `plazo`; después cierra las que queden. Vuelve como mucho al vencer el
  // plazo: un manejador que aún siga en marcha termina solo, sin que su respuesta se envíe, y
  // el destructor lo espera.
  void apagar(std::chrono::milliseconds plazo);

 private:
  struct Impl;
  friend class SesionHTTP;
  explicit ServidorHTTP(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace trovak
