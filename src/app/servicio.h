// Lo que el servidor HTTP necesita de la aplicación: el límite de cuerpo de cada petición
// y el manejador que la contesta. Todo puro (Peticion → Respuesta), sin el transporte.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "app/http_mensajes.h"

namespace trovak {

using Manejador = std::function<Respuesta(const Peticion&)>;

struct Servicio {
  // Bytes de cuerpo que se leen como mucho, sabido por las cabeceras (0 = ninguno).
  std::function<std::size_t(const Peticion&)> LimiteCuerpo;
  Manejador Atender;
  // Petición de un análisis pesado (mucho cuerpo, mucha CPU), sabido por las cabeceras: el
  // servidor limita cuántas se atienden a la vez. Sin función, ninguna lo es.
  std::function<bool(const Peticion&)> Pesada = {};
  // Petición que se contesta enseguida sin esperar a nada (una negativa de la guardia, un texto
  // fijo): el hilo de E/S la atiende sin pasar por los hilos de los manejadores, así una
  // avalancha de ellas no hace cola delante de las demás. Sin función, ninguna lo es.
  std::function<bool(const Peticion&)> Inmediata = {};
};

inline constexpr std::string_view kTipoTexto = "text/plain; charset=utf-8";

// Respuesta de texto plano (con "nosniff"), para las negativas del guardia y del enrutador.
Respuesta respuestaTexto(int estado, std::string_view cuerpo);

}  // namespace trovak
