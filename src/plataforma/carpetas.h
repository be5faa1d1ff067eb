// Carpetas y archivos del usuario: la carpeta de caché por usuario, la temporal del
// sistema, la creación de carpetas privadas y la escritura de archivos privados.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "comun/registro.h"

namespace trovak::plataforma {

// Carpeta de caché del usuario; nullopt cuando no se puede determinar.
std::optional<std::filesystem::path> carpetaCacheUsuario();

// Carpeta temporal del sistema.
std::filesystem::path carpetaTemporal();

// Crea la carpeta y los padres que falten solo para el dueño. Devuelve true cuando la
// carpeta existe, es una carpeta de verdad (no un enlace), pertenece a este usuario y nadie
// más puede escribir en ella: una carpeta propia con permisos de más se deja en solo el dueño;
// una ajena (p. ej. creada por otro usuario en la temporal compartida) no sirve.
bool crearCarpetaPrivada(const std::filesystem::path& carpeta);

// Escribe el archivo con permiso solo para el dueño, reemplazando de forma atómica uno
// anterior (nunca reutiliza el archivo viejo ni sus permisos). false si algo falló.
bool escribirArchivoPrivado(const std::filesystem::path& archivo, std::string_view datos);

// Lee como mucho `limite` bytes de un archivo regular propio, sin seguir un enlace y sin
// quedarse esperando (una FIFO no se abre para leer). nullopt si no es así, si no se pudo leer
// o si el archivo es más largo.
std::optional<std::string> leerArchivoPrivado(const std::filesystem::path& archivo, std::size_t limite);

// El archivo del registro: si es un archivo regular de más de `umbralRotacion` bytes pasa a
// archivo + ".anterior" (reemplazando la generación vieja); después se abre para añadir,
// creándolo si falta, sin seguir un enlace, solo si es un archivo regular propio y con el
// permiso en solo el dueño, puesto sobre el archivo abierto. nullptr si algo de eso falla.
std::unique_ptr<ArchivoRegistro> abrirArchivoRegistro(const std::filesystem::path& archivo,
                                                      std::uintmax_t umbralRotacion);

// Crea en `base` una carpeta nueva de nombre único que empieza por `prefijo`, solo para el
// dueño (0700). nullopt si no se pudo.
std::optional<std::filesystem::path> crearCarpetaUnica(const std::filesystem::path& base,
                                                       std::string_view prefijo);

// Borra la carpeta con todo lo que contiene, sin seguir enlaces. true cuando ya no existe.
bool borrarArbol(const std::filesystem::path& carpeta);

// Archivo creado nuevo (falla si ya existe algo con ese nombre, también un enlace) con
// lectura y escritura solo para el dueño, y ejecución del dueño si se pide.
class ArchivoNuevo {
 public:
  static std::unique_ptr<ArchivoNuevo> crear(const std::filesystem::path& ruta, bool ejecutable);
  virtual ~ArchivoNuevo() = default;
  // Escribe el bloque entero. false si falló.
  virtual bool escribir(std::string_view datos) = 0;
  // Cierra el archivo. false si el cierre falló (los datos pueden no estar escritos).
  virtual bool cerrar() = 0;
};

}  // namespace trovak::plataforma
