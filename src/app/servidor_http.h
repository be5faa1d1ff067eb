// Servidor HTTP/1.1 de bucle local (127.0.0.1). Un solo hilo de E/S atiende todas las
// conexiones; las peticiones completas se contestan en un grupo fijo de hilos (uno aparte,
// de menor prioridad, para los análisis pesados): un manejador puede tardar segundos sin
// frenar a las demás y ninguna petición crea un hilo. Las que el servicio marca como
// inmediatas las contesta el hilo de E/S mismo. Lo que aguanta frente a un cliente
// local hostil:
//  - un tope de conexiones simultáneas: al llegar a él cede su sitio la conexión que menos
//    avanza (cerrándose o rechazada, respuesta sin leer, petición a medias, esperando turno,
//    inactiva; de cada clase la más antigua) y nunca una que acaba de llegar mientras haya
//    otra; sin ninguna, se rechaza la nueva. Un fallo al aceptar o al preparar una conexión
//    nunca tumba el programa;
//  - límites de la línea de cada cabecera, del número de campos y del bloque entero (431);
//  - plazos totales para las cabeceras, para el cuerpo y para escribir: una respuesta tras
//    otra a un cliente que no lee no renueva el plazo; el manejador no tiene plazo. Un
//    manejador que contesta con "Connection: close" cierra la conexión tras la respuesta;
//  - el cuerpo solo se lee cuando el servicio da un límite para él (una petición que la
//    guardia rechaza no lo tiene); solo se admite la codificación de transferencia
//    "chunked" sola (cualquier otra: 501);
//  - como mucho `MaxPesadas` peticiones pesadas a la vez: las demás esperan su turno antes de
//    leer el cuerpo (su cuerpo no ocupa memoria mientras esperan) durante `PlazoTurno` como
//    mucho (después, 503); con turno, el cuerpo debe llegar a buen ritmo o se pierde el turno;
//  - cualquier error o excepción de una conexión cierra esa conexión y nada más.
// HEAD sin cuerpo y apagado ordenado con límite de tiempo.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/fijos.h"
#include "app/servicio.h"
#include "comun/error.h"

namespace trovak {

class ServidorHTTP {
 public:
  struct Ajustes {
    std::chrono::milliseconds PlazoCabeceras = kPlazoCabeceras;
    std::chrono::milliseconds PlazoCuerpo = kPlazoCuerpo;
    std::chrono::milliseconds PlazoEscritura = kPlazoEscritura;
    std::size_t MaxConexiones = kMaxConexiones;
    std::size_t MaxPesadas = kMaxPeticionesPesadas;
    std::chrono::milliseconds PlazoTurno = kPlazoTurnoPesada;
    std::chrono::milliseconds SinAvance = kSinAvance;
    std::size_t Hilos = kHilosPeticiones;
  };

  // Enlaza 127.0.0.1:`puerto` (0 = libre); si no se pudo, el error con su texto.
  [[nodiscard]] static Resultado<std::unique_ptr<ServidorHTTP>> escuchar(std::int64_t puerto);
  [[nodiscard]] static Resultado<std::unique_ptr<ServidorHTTP>> escuchar(std::int64_t puerto,
                                                                         Ajustes ajustes);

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
  // el destructor lo espera (las peticiones que aún no empezaron no se atienden).
  void apagar(std::chrono::milliseconds plazo);

 private:
  struct Impl;
  friend class SesionHTTP;
  explicit ServidorHTTP(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace trovak
