// Registro del programa: un archivo de texto (registro.log) más la salida de error.
// Cada línea: fecha local AAAA/MM/DD, hora local HH:MM:SS y el mensaje. Sin niveles.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace trovak {

inline constexpr std::uintmax_t kUmbralRotacionLog = 1'048'576;

// Rota el archivo si pasa del umbral (a ruta + ".anterior") y lo abre para añadir.
// Si no se puede abrir, el registro va solo a la salida de error.
void configurarLog(const std::filesystem::path& ruta);

// Escribe una línea en el registro (archivo y salida de error).
void registrar(std::string_view mensaje);

// Cierra el archivo del registro (la salida de error sigue).
void cerrarLog();

}  // namespace trovak
