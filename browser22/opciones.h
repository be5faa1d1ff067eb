// Línea de órdenes del navegador privado: tres pares nombre-valor, comprobados antes de
// crear ninguna ventana. Una línea rechazada termina el programa con el código 2.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace trovak::browser22 {

// La línea de órdenes ya comprobada.
struct Options {
  std::optional<std::string> Session;  // código de sesión (24 hex en minúsculas), o ninguno
  std::string Link;                    // enlace declarado: cable, wifi, otro o desconocido
  std::string Profile;                 // carpeta absoluta y normalizada que aún no existe
};

// Lee los argumentos (sin el nombre del programa). nullopt si la línea se rechaza: número
// impar o más de seis, un nombre desconocido o repetido, un valor fuera de su forma, o un
// perfil relativo, ya existente o que no se pudo examinar.
std::optional<Options> TryParse(const std::vector<std::string>& argumentos);

// Código de 24 caracteres en 0-9 y a-f (sin mayúsculas).
bool codigoValido(const std::string& codigo);

}  // namespace trovak::browser22
