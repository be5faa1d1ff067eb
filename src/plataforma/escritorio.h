// Lo que el programa pide al escritorio: un mensaje modal y abrir la página en un navegador.
#pragma once

#include <string_view>

namespace trovak::plataforma {

// Muestra `texto` con el título `titulo` como mensaje informativo con un solo botón y
// vuelve cuando la persona lo cierra. El texto siempre sale también por la salida de error.
void mostrarMensaje(std::string_view titulo, std::string_view texto);

// Abre `url` en una ventana de navegador; nunca informa de un fallo.
void abrirVentana(std::string_view url);

// Hay una pantalla gráfica en la que mostrar ventanas.
bool hayPantalla();

}  // namespace trovak::plataforma
