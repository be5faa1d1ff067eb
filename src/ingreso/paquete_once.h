// El paquete zip del navegador privado: su comprobación completa y su extracción en la
// carpeta temporal de una corrida.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "ingreso/lector_zip.h"
#include "ingreso/reporte_vistas.h"

namespace trovak {

inline constexpr std::string_view kErrPaqueteIngreso = "paquete de navegador privado inválido";
// Tope del paquete y de la suma de los tamaños de sus archivos.
inline constexpr std::size_t kMaxPaqueteIngreso = 16'777'216;

// Los archivos que el paquete debe llevar, exactamente, en su raíz; el primero es el
// ejecutable del navegador.
std::span<const std::string_view> archivosNavegadorOnce();

// Comprueba el paquete entero (firmas, número y nombres de las entradas, clase de archivo,
// comentarios, tamaños, y que cada entrada se descomprime con su tamaño y su CRC-32) antes
// de escribir nada; después crea cada archivo nuevo en `carpeta`, solo para el dueño (el
// ejecutable con permiso de ejecución del dueño). Si algo falla no deja ningún archivo.
Resultado<> extraerPayloadOnce(std::string_view paquete, const std::filesystem::path& carpeta);
// Lo mismo con un lector de zip dado (las pruebas pasan la misma tabla por los dos lectores).
Resultado<> extraerPayloadOnce(std::string_view paquete, const std::filesystem::path& carpeta,
                               AbrirZip abrir);

// El paquete incrustado al compilar; vacío cuando la compilación no lleva navegador. Lo
// define una biblioteca aparte que solo enlazan el programa y las pruebas que lo usan.
std::string_view paqueteNavegadorOnce();

}  // namespace trovak
