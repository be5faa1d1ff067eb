#include "plataforma/windows/texto_windows.h"

#include <windows.h>

namespace trovak::plataforma {

std::optional<std::wstring> anchoDesdeUtf8(std::string_view texto) {
  if (texto.empty()) return std::wstring();
  const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, texto.data(),
                                      static_cast<int>(texto.size()), nullptr, 0);
  if (n <= 0) return std::nullopt;
  std::wstring ancho(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, texto.data(), static_cast<int>(texto.size()),
                        ancho.data(), n);
  return ancho;
}

std::optional<std::string> utf8DesdeAncho(std::wstring_view texto) {
  if (texto.empty()) return std::string();
  const int n = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, texto.data(),
                                      static_cast<int>(texto.size()), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::nullopt;
  std::string texto8(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, texto.data(), static_cast<int>(texto.size()),
                        texto8.data(), n, nullptr, nullptr);
  return texto8;
}

std::wstring citarArgumento(std::wstring_view a) {
  if (!a.empty() && a.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) return std::wstring(a);
  // Reglas del arranque de C: 2n barras seguidas de una comilla son n barras y la comilla
  // cierra; 2n+1 barras y comilla son n barras y una comilla literal; barras que no preceden
  // a una comilla se toman tal cual.
  std::wstring r = L"\"";
  std::size_t barras = 0;
  for (const wchar_t c : a) {
    if (c == L'\\') {
      ++barras;
      continue;
    }
    if (c == L'"') {
      r.append(2 * barras + 1, L'\\');
    } else {
      r.append(barras, L'\\');
    }
    barras = 0;
    r += c;
  }
  r.append(2 * barras, L'\\');  // las barras finales preceden a la comilla de cierre
  r += L'"';
  return r;
}

std::wstring lineaDeOrden(const std::filesystem::path& programa,
                          const std::vector<std::wstring>& argumentos) {
  std::wstring linea = citarArgumento(programa.wstring());
  for (const auto& a : argumentos) {
    linea += L' ';
    linea += citarArgumento(a);
  }
  return linea;
}

}  // namespace trovak::plataforma
