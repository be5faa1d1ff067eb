// Carpetas y archivos del usuario: la carpeta de caché por usuario, la temporal del
// sistema, la creación de carpetas privadas y la escritura de archivos privados.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace trovak::plataforma {

// Carpeta de caché del usuario; nullopt cuando no se puede determinar.
std::optional<std::filesystem::path> carpetaCacheUsuario();

// Carpeta temporal del sistema.
std::filesystem::path carpetaTemporal();

// Crea la carpeta y los padres que falten solo para el dueño. Devuelve true cuando la
// carpeta existe, es una carpeta de verdad (no un enlace) y pertenece a este usuario:
// una carpeta ajena (p. ej. creada por otro usuario en la temporal compartida) no sirve.
bool crearCarpetaPrivada(const std::filesystem::path& carpeta);

// Escribe el archivo con permiso solo para el dueño, reemplazando de forma atómica uno
// anterior (nunca reutiliza el archivo viejo ni sus permisos). false si algo falló.
bool escribirArchivoPrivado(const std::filesystem::path& archivo, std::string_view datos);

}  // namespace trovak::plataforma
