// Lo que el navegador privado de la medición de ingreso pide a la plataforma: los archivos
// de su paquete y el entorno cerrado con que se le arranca.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace trovak::plataforma {

// Nombres de los archivos del paquete del navegador en esta plataforma; el primero es el
// ejecutable.
std::span<const std::string_view> archivosNavegador();

// Valor de una variable del entorno propio; nullopt si no está definida.
using LectorEntorno = std::function<std::optional<std::string>(std::string_view nombre)>;
std::optional<std::string> variableEntorno(std::string_view nombre);

// Entorno del navegador para la carpeta temporal de la corrida, como "NOMBRE=valor": las
// variables de la lista de la plataforma que estén definidas, no vacías y sin NUL, y las
// carpetas temporales y de datos dentro de `carpeta`.
std::vector<std::string> entornoNavegador(const std::filesystem::path& carpeta, const LectorEntorno& leer);

// Por qué la medición de ingreso no puede hacerse en este equipo, en una frase para la
// persona que dice qué falta; vacío si nada falta. `hayNavegador`: el programa lleva su
// navegador privado; `hayPantalla`: hay dónde mostrar su ventana.
std::string motivoSinIngreso(bool hayNavegador, bool hayPantalla);

}  // namespace trovak::plataforma
