// Cómo se arranca el navegador del motor de DevTools: sus argumentos y su entorno, como
// funciones puras, y el proceso con sus tubos (proceso_posix.* en Linux).
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace trovak::browser22::cdp {

struct AjustesLanzamiento {
  std::string ejecutable;       // ruta del navegador (chromium, msedge.exe)
  std::string perfil;           // carpeta de la medición, ya creada
  std::string hostERP;          // el único host que el navegador puede resolver
  bool sinCajaDeArena = false;  // solo como root: chromium no arranca como root con ella
  bool edge = false;            // Microsoft Edge: sin relanzarse aparte, sin servicio ni cuenta
};

// Argumentos tras el ejecutable: el tubo privado de DevTools (nunca un puerto), un perfil
// nuevo dentro de `perfil`, sin tareas de fondo, sin resolver otro host que el del ERP, sin
// UDP fuera de un proxy, sin preguntas de permisos, en incógnito y en una ventana de
// aplicación con una página vacía.
std::vector<std::string> argumentosNavegador(const AjustesLanzamiento& a);

// Entorno del navegador: el recibido con HOME, TMPDIR, TMP, TEMP y las carpetas XDG dentro
// del perfil (el navegador escribe en ellas aunque tenga su --user-data-dir), y sin
// variables que abran un puerto de depuración o cambien su perfil.
std::map<std::string, std::string> entornoNavegador(const std::map<std::string, std::string>& recibido,
                                                    std::string_view perfil);

// Subcarpetas del perfil que entornoNavegador nombra; hay que crearlas antes de arrancar.
std::vector<std::string> carpetasPerfil(std::string_view perfil);

}  // namespace trovak::browser22::cdp
