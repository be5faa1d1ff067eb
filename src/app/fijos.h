// Valores fijos del programa: nombre, versión, archivos y plazos de su ciclo de vida.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "trovak/configuracion.h"

namespace trovak {

inline constexpr std::string_view kNombrePrograma = "Trovak Pulsometrix de Conexión";
inline constexpr std::string_view kVersionPrograma = "2.3.0-piloto";
inline constexpr std::string_view kNombreCarpetaDatos = "TrovakPulsometrixV23";
inline constexpr std::string_view kArchivoLog = "registro.log";
inline constexpr std::string_view kArchivoInstancia = "instancia.json";
inline constexpr std::size_t kLimiteArchivoInstancia = 4096;

inline constexpr std::chrono::seconds kGraciaInicial{60};
inline constexpr std::chrono::seconds kLimiteInactividad{150};
inline constexpr std::chrono::seconds kPeriodoVigilante{5};
inline constexpr std::chrono::milliseconds kPlazoSonda{1500};
inline constexpr std::chrono::seconds kPlazoCabeceras{10};
// Servidor local: plazos del cuerpo y de la respuesta, conexiones a la vez (la página usa
// unas pocas) y análisis pesados a la vez (los demás esperan su turno).
inline constexpr std::chrono::seconds kPlazoCuerpo{10};
inline constexpr std::chrono::seconds kPlazoEscritura{10};
inline constexpr std::size_t kMaxConexiones = 32;
inline constexpr std::size_t kMaxPeticionesPesadas = 2;
// Espera máxima de una petición pesada por su turno (después, 503), y hilos que atienden el
// resto de peticiones (la página hace unas pocas a la vez).
inline constexpr std::chrono::seconds kPlazoTurnoPesada{20};
inline constexpr std::size_t kHilosPeticiones = 4;
// Una conexión que no avanza durante esto (cabeceras o cuerpo a medias, respuesta sin leer,
// esperando turno o inactiva) es la primera en ceder su sitio al llegar al tope.
inline constexpr std::chrono::milliseconds kSinAvance{1000};
inline constexpr std::chrono::milliseconds kDemoraSalir{300};
inline constexpr std::chrono::seconds kPlazoApagado{3};
// Plazo para que una ventana recién abierta canjee el código de su dirección por el token
// (un navegador lento en arrancar incluido).
inline constexpr std::chrono::milliseconds kVidaCodigoPagina{120'000};

// Dirección de entrada del ERP incorporada: https, el host del ERP y /v4/web/index.php.
inline std::string urlERP() { return "https://" + std::string(config::hostERP) + "/v4/web/index.php"; }

}  // namespace trovak
