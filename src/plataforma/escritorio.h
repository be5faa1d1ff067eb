// Lo que el programa pide al escritorio: un mensaje modal y abrir la página en un navegador.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace trovak::plataforma {

// Muestra `texto` con el título `titulo` como mensaje informativo con un solo botón y
// vuelve cuando la persona lo cierra. El texto siempre sale también por la salida de error.
void mostrarMensaje(std::string_view titulo, std::string_view texto);

// Abre `url` en una ventana de navegador. true cuando algún navegador (o el manejador de
// direcciones del sistema) llegó a arrancar; lo que haga después no se sigue.
bool abrirVentana(std::string_view url);

// Por qué en este arranque no se puede abrir ninguna ventana (sin sesión gráfica; en Linux,
// el usuario root, con el que los navegadores no arrancan sin desactivar su aislamiento), en
// una frase; nullopt si se puede intentar.
std::optional<std::string> motivoSinVentana();

// Hay una pantalla gráfica en la que mostrar ventanas.
bool hayPantalla();

}  // namespace trovak::plataforma
