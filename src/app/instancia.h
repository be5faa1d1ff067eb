// Carpeta de datos, archivo de instancia y sondeo de una instancia ya abierta.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace trovak {

// Registro del archivo de instancia: {"puerto":…,"token":"…","pid":…}.
struct Instancia {
  std::int64_t Puerto = 0;
  std::string Token;
  std::int64_t Pid = 0;
};

// Carpeta de datos del usuario (caché por usuario, si no la temporal, más
// "TrovakPulsometrixV23"), creada cada vez solo para el dueño. nullopt cuando no se pudo
// crear o no es una carpeta propia: el programa sigue sin archivos.
std::optional<std::filesystem::path> carpetaDatos();

// JSON compacto, sin fin de línea.
std::string codificarInstancia(const Instancia& i);

// Interpreta el contenido del archivo (a lo sumo 4096 bytes; claves desconocidas se
// ignoran) y comprueba puerto 1..65535 y token de 36 hexadecimales.
std::optional<Instancia> decodificarInstancia(std::string_view bytes);

// GET /api/hola a 127.0.0.1:`puerto` con X-Token: true solo si contesta 200 con el texto
// de identificación exacto. Plazo total de 1,5 s, sin conexiones persistentes ni redirecciones.
bool sondearInstancia(int puerto, const std::string& token);

// Dirección de la página: http://127.0.0.1:<puerto>/?t=<token>.
std::string direccionPagina(int puerto, std::string_view token);

// Imprime una línea en la salida estándar.
void imprimirLinea(std::string_view texto);

// Sondeo de instancia única: true si otra instancia viva contestó y se reabrió su página
// (o se imprimió su dirección con `sinVentana`); este proceso debe terminar.
bool reabrirInstanciaExistente(bool sinVentana);

}  // namespace trovak
