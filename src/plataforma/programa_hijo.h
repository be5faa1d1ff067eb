// Arranque de un programa hijo con argumentos, carpeta de trabajo y entorno cerrado, sin
// consola, con la entrada vacía, la salida de error leída y descartada y la salida estándar
// entregada por bloques a quien llama. El hijo encabeza su propia sesión y su grupo de
// procesos, y queda ligado a un contexto: cuando vence su plazo o se cancela, se mata al hijo
// y a todos los procesos de su grupo.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "comun/contexto.h"

namespace trovak::plataforma {

// Qué programa arrancar y con qué; la comparten los arranques de programa_hijo.h y hijo_con_tubo.h.
struct OrdenPrograma {
  std::filesystem::path Programa;       // ruta del ejecutable
  std::vector<std::string> Argumentos;  // sin el nombre del programa
  std::filesystem::path Carpeta;        // carpeta de trabajo
  std::vector<std::string> Entorno;     // "NOMBRE=valor"; el hijo no hereda nada más
};

struct OrdenHijo : OrdenPrograma {
  // Cuánto se espera, tras terminar (o matar) el hijo, a que se cierren sus salidas.
  std::chrono::milliseconds EsperaTubos{2000};
};

struct ResultadoHijo {
  bool Arrancado = false;      // el programa llegó a arrancar
  std::optional<int> Codigo;   // código de salida cuando terminó por sí mismo
  bool PlazoVencido = false;   // se le mató por el plazo o la cancelación del contexto
  bool TubosForzados = false;  // sus salidas seguían abiertas al acabar la espera

  // Terminó solo, con código 0 y sus salidas cerradas a tiempo.
  bool exito() const { return Arrancado && Codigo == 0 && !PlazoVencido && !TubosForzados; }
};

// Recibe cada bloque de la salida estándar; no debe bloquear ni lanzar.
using ReceptorSalida = std::function<void(std::string_view bloque)>;

// Arranca el hijo y espera a que termine. Nunca lanza por un fallo del sistema: lo que
// no se pudo hacer queda en el resultado. Al volver no queda ningún proceso del hijo.
ResultadoHijo ejecutarHijo(const ContextoPtr& ctx, const OrdenHijo& orden, const ReceptorSalida& salida);

}  // namespace trovak::plataforma
