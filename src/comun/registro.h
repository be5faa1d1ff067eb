// Registro del programa: un archivo de texto (registro.log) más la salida de error.
// Cada línea: fecha local AAAA/MM/DD, hora local HH:MM:SS y el mensaje. Sin niveles.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace trovak {

inline constexpr std::uintmax_t kUmbralRotacionLog = 1'048'576;

// Archivo al que va el registro además de la salida de error (lo abre la plataforma: ver
// abrirArchivoRegistro).
class ArchivoRegistro {
 public:
  virtual ~ArchivoRegistro() = default;
  virtual void escribir(std::string_view linea) = 0;
};

// A partir de ahora el registro va también a `archivo`; con nullptr, solo a la salida de error.
void configurarLog(std::unique_ptr<ArchivoRegistro> archivo);

// Escribe una línea en el registro (archivo y salida de error).
void registrar(std::string_view mensaje);

// Cierra el archivo del registro (la salida de error sigue).
void cerrarLog();

}  // namespace trovak
