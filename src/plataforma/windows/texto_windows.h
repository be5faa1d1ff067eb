// Textos entre el programa (UTF-8) y Win32 (UTF-16), y líneas de orden de CreateProcessW
// (solo capa Windows).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trovak::plataforma {

// UTF-8 → UTF-16. Una secuencia inválida da nullopt (no se cambia por otro carácter).
std::optional<std::wstring> anchoDesdeUtf8(std::string_view texto);

// UTF-16 → UTF-8. Un sustituto suelto da nullopt.
std::optional<std::string> utf8DesdeAncho(std::wstring_view texto);

// Un argumento citado para que CommandLineToArgvW y el arranque de C lo devuelvan tal cual:
// entre comillas si hace falta, con las comillas y las barras invertidas que las preceden
// escapadas.
std::wstring citarArgumento(std::wstring_view argumento);

// Línea de orden completa: el programa y cada argumento citados y separados por un espacio.
std::wstring lineaDeOrden(const std::filesystem::path& programa, const std::vector<std::wstring>& argumentos);

}  // namespace trovak::plataforma
