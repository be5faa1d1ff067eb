// Carpeta de datos, archivo de instancia y sondeo de una instancia ya abierta.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "comun/descripcion_json.h"
#include "plataforma/dueno_escucha.h"

namespace trovak {

// Registro del archivo de instancia: {"puerto":…,"token":"…","pid":…}.
struct Instancia {
  std::int64_t Puerto = 0;  // puerto de escucha en 127.0.0.1
  std::string Token;        // token de la API, 36 hexadecimales
  std::int64_t Pid = 0;     // proceso de la instancia
};

void describir(auto& v, RegistroDe<Instancia> auto& i) {
  v("puerto", i.Puerto);
  v("token", i.Token);
  v("pid", i.Pid);
}

// Carpeta de datos del usuario (caché por usuario, si no la temporal, más
// "TrovakPulsometrixV23"), creada cada vez solo para el dueño. nullopt cuando no se pudo
// crear o no es una carpeta propia: el programa sigue sin archivos.
std::optional<std::filesystem::path> carpetaDatos();

// JSON compacto, sin fin de línea.
std::string codificarInstancia(const Instancia& i);

// Interpreta el contenido del archivo (a lo sumo 4096 bytes; con la lectura de la familia de
// red, salvo que las claves desconocidas se ignoran y se admite una marca de orden de bytes
// al principio) y comprueba puerto 1..65535 y token de 36 hexadecimales.
std::optional<Instancia> decodificarInstancia(std::string_view bytes);

// GET /api/hola a 127.0.0.1:`puerto` con X-Token: true solo si contesta 200 con el texto
// de identificación exacto. Plazo total de 1,5 s, sin conexiones persistentes ni redirecciones.
bool sondearInstancia(int puerto, const std::string& token);

// Por qué no se confía en el proceso y la escucha que nombra el archivo de instancia (el
// proceso no vive, es de otro usuario, es otro programa o no es dueño de esa escucha), o
// nullopt si se confía.
std::optional<std::string> motivoDesconfianza(const plataforma::DuenoEscucha& d);

// POST /api/codigo a 127.0.0.1:`puerto` con X-Token: el código de un solo uso que devuelve
// esa instancia, o nullopt. Mismo plazo y cliente que `sondearInstancia`.
std::optional<std::string> pedirCodigo(int puerto, const std::string& token);

// Dirección de la página con el token: http://127.0.0.1:<puerto>/?t=<token>.
std::string direccionPagina(int puerto, std::string_view token);

// Dirección de la página con un código de un solo uso: http://127.0.0.1:<puerto>/?c=<código>.
std::string direccionCodigo(int puerto, std::string_view codigo);

// Lleva a la persona a la página. Con `sinVentana`, o cuando no se puede abrir una ventana
// (el motivo va al registro en una línea), imprime la dirección con el token en la salida
// estándar; si no, abre una ventana en la dirección con el código que da `codigo` (el token
// nunca va en la línea de órdenes de un navegador).
void mostrarPagina(bool sinVentana, int puerto, std::string_view token,
                   const std::function<std::optional<std::string>()>& codigo);

// Imprime una línea en la salida estándar.
void imprimirLinea(std::string_view texto);

// Sondeo de instancia única: true si otra instancia viva de este programa y este usuario,
// dueña de la escucha de su archivo, contestó y se reabrió su página (o se imprimió su
// dirección); este proceso debe terminar. Sin esa confianza no se le manda el token.
bool reabrirInstanciaExistente(bool sinVentana);

}  // namespace trovak
