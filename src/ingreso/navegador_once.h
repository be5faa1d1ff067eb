// Lanzador del navegador privado, el que usa por defecto el motor de ingreso: extrae el
// paquete en una carpeta temporal nueva, arranca el navegador con un entorno cerrado,
// recoge su salida estándar con un tope, espera a que termine y retira la carpeta.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "comun/bytes_privados.h"
#include "comun/contexto.h"
#include "ingreso/motor_once.h"

namespace trovak {

inline constexpr std::string_view kErrPrepararIngreso = "no se pudo preparar el navegador privado";
inline constexpr std::string_view kErrCompletarIngreso = "no se pudo completar la ventana privada";
inline constexpr std::string_view kPrefijoCarpetaIngreso = "quelmar-browser22-";

// Sumidero de la salida estándar del navegador: guarda hasta kMaxSalidaIngreso bytes y
// descarta el resto marcando `exceso`, sin bloquear nunca al navegador.
struct salidaOnceLimitada {
  BytesPrivados buf;
  bool exceso = false;

  // Guarda lo que quepa del bloque y devuelve siempre su largo completo.
  std::size_t escribir(std::string_view bloque);
};

struct OpcionesNavegadorIngreso {
  std::string_view Paquete;                     // el paquete zip del navegador
  std::filesystem::path CarpetaBase;            // dónde crear la carpeta de la corrida; vacía: la temporal
  std::chrono::milliseconds EsperaTubos{2000};  // espera a que se cierren las salidas al terminar
  int IntentosLimpieza = 5;
  std::chrono::milliseconds PausaLimpieza{1000};  // tras cada intento fallido de borrar, también el último
  // Borra la carpeta; vacío: el borrado recursivo de la plataforma.
  std::function<bool(const std::filesystem::path&)> Borrar;
  // Espera entre intentos de borrar; vacío: dormir el hilo.
  std::function<void(std::chrono::milliseconds)> Esperar;
};

// "NOMBRE=valor" que se añaden al entorno cerrado del navegador. Solo la compilación de pruebas
// añade algo: los ajustes de las pruebas que el navegador lee (su motor web, su sustituto de
// msedge.exe y el transporte por FIFO bajo Wine) y, bajo Wine, la pantalla X de la prueba;
// en la de producto la lista está vacía y no se lee ninguna variable.
std::vector<std::string> entornoDePruebasNavegador();

// Una corrida del navegador. Errores: kErrPrepararIngreso (carpeta o paquete) y
// kErrCompletarIngreso (no arrancó, código distinto de 0, plazo vencido, salidas abiertas más
// de la espera, o más salida que el tope; la salida se sobrescribe con ceros).
SalidaNavegador ejecutarNavegadorOnce(const ContextoPtr& ctx, const std::string& sesion,
                                      const std::string& enlace, const OpcionesNavegadorIngreso& opciones);

}  // namespace trovak
