// Guardia de la API local: solo admite peticiones dirigidas a la dirección propia de
// bucle local y con el token de acceso de este arranque; anota la visita para el
// vigilante y añade las cabeceras de seguridad.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/codigos_pagina.h"
#include "app/servicio.h"

namespace trovak {

enum class Acceso { admitido, hostNoPermitido, tokenInvalido };

// Respuesta de la guardia a un token (o código) que falta o no vale.
inline constexpr std::string_view kTextoSinAcceso = "Abra el programa desde su acceso directo.\n";

// Camino del canje de un código de un solo uso por el token (cabecera X-Codigo).
inline constexpr std::string_view kRutaCanje = "/api/sesion";

class Guardia {
 public:
  // Hosts permitidos: "127.0.0.1:<puerto>" y "localhost:<puerto>", byte a byte. Con
  // `codigos`, además del token se admiten, sin cabecera X-Token, GET de "/" con un código
  // que abre la página en el parámetro "c" y POST de `kRutaCanje` con un código canjeable en
  // la cabecera X-Codigo (el canje lo hace la ruta).
  Guardia(int puerto, std::string token, std::shared_ptr<const CodigosPagina> codigos = nullptr);

  // Decisión pura sobre la petición (sin anotar nada).
  Acceso revisar(const Peticion& p) const;

 private:
  std::array<std::string, 2> hosts_;
  std::string token_;
  std::shared_ptr<const CodigosPagina> codigos_;
};

// Envuelve `siguiente` con la guardia: una petición rechazada recibe 403 en texto plano y
// nada más ocurre; una admitida llama a `alAdmitir` (anota la visita), recibe las cinco
// cabeceras de seguridad y pasa a `siguiente`.
Manejador proteger(Guardia guardia, std::function<void()> alAdmitir, Manejador siguiente);

// Compara en tiempo constante para textos de igual largo (largos distintos: false sin
// mirar los bytes).
bool compararConstante(std::string_view a, std::string_view b);

// Primer valor del parámetro `clave` en la consulta (decodificado como formulario: "+" y
// %XX); vacío si no está. Los pares mal escritos se saltan.
std::string valorConsulta(std::string_view consulta, std::string_view clave);

}  // namespace trovak
