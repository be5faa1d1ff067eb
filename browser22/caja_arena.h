// Lo que la caja de arena de WebKit (bubblewrap, con un espacio de red propio para el proceso
// web) necesita para arrancar, comprobado antes de crear la vista privada. Si falta, el
// lanzador de WebKit termina el programa entero en cuanto el proceso web muere; con esta
// comprobación la ventana pasa a su estado de error. La caja de arena nunca se apaga.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace trovak::browser22 {

enum class TipoPantalla { x11, wayland, otra };

// Archivo de socket por el que el proceso web, sin red, llega a la pantalla; texto vacío si
// la pantalla es X11 por TCP (no hay archivo que mirar); nullopt si no puede llegar: un
// nombre de X11 ilegible, un socket de Wayland sin ruta absoluta u otra clase de pantalla.
std::optional<std::string> socketPantallaCaja(TipoPantalla tipo, std::string_view nombre);

// true si `ruta` es un socket (vacía: nada que mirar).
bool socketPresente(const std::string& ruta);

// Prueba bubblewrap con los espacios que WebKit pide para su proceso web (pid, ipc, uts y
// red) sobre /bin/true; true si arrancó y terminó bien dentro del plazo.
bool bubblewrapAisla();

}  // namespace trovak::browser22
