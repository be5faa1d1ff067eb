// Armado del paquete del navegador privado: un zip de una sola entrada comprimida con
// deflate. Lo usan la herramienta que empaqueta el navegador al compilar y, en la
// compilación de pruebas, el sustituto del navegador. Solo depende de libzip.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace trovak {

// Zip en memoria con una entrada `nombre` que guarda `datos`: archivo regular de Unix con
// modo 0755, fecha fija (el mismo ejecutable da el mismo paquete) y sin comentarios.
// nullopt si libzip falló.
std::optional<std::string> empaquetarNavegadorIngreso(std::string_view nombre, std::string_view datos);

}  // namespace trovak
