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

// Qué le falta a la medición de ingreso en esta plataforma, en una frase para la persona:
// cuando el programa no lleva su navegador privado y cuando no hay dónde mostrar su ventana.
struct MotivosSinIngreso {
  std::string_view SinNavegador;
  std::string_view SinPantalla;
};
MotivosSinIngreso motivosSinIngreso();

// Qué impide en este equipo que el navegador privado abra su página, en frases para la
// persona; nullopt si nada. En Windows, que falte Microsoft Edge o que una política de la
// organización no deje dirigirlo; en Linux el navegador lleva su propio motor web.
std::optional<std::string> impedimentoMotorNavegador();

}  // namespace trovak::plataforma
