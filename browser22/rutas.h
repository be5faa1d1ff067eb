// Clasificación de las direcciones del ERP en pasos del ingreso y vistas, y el alcance del
// navegador privado: https, el host del ERP, puerto por defecto, sin usuario, bajo /v4.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace trovak::browser22 {

// Una dirección clasificada.
struct Route {
  std::string Step;                 // etiqueta de paso
  std::optional<std::string> View;  // etiqueta de vista, o ninguna
  std::string Kind;                 // "main_frame" (documento) o "xmlhttprequest" (script)
  std::string matchingStep;         // categoría de emparejamiento (Step si no hay otra)

  // Clave de emparejamiento de petición y respuesta: categoría|clase|método.
  std::string Key(std::string_view method) const;
};

// Partes de una dirección dentro del alcance (texto crudo, sin decodificar escapes).
struct Alcance {
  std::string Path;
  std::optional<std::string> Query;     // tras "?", sin el "?"
  std::optional<std::string> Fragment;  // tras "#"
};

// Acción de la consulta (módulo/controlador/función) y si hay otros parámetros.
struct AccionConsulta {
  std::optional<std::string> Action;
  bool extra = false;
};

namespace Routes {

// El origen del ERP seguido de /v4: la dirección de inicio.
std::string Landing();
// La dirección dentro del alcance, en sus partes; nullopt fuera de él (vacía, de más de
// 65536 caracteres, no absoluta, otro esquema, host, puerto, con usuario o fuera de /v4).
std::optional<Alcance> TryScope(std::string_view address);
bool InScope(std::string_view address);
// Dirección que no sale a la red (about:, data:, blob:): un marco de la página puede cargarla.
bool SinRed(std::string_view address);
// "GET", "POST" y "HEAD" tal cual; cualquier otro método, "OTHER".
std::string Method(std::string_view method);
// Acción de una consulta cruda.
AccionConsulta Tuple(std::string_view query);
// Vista de una acción de la tabla de vistas, o nullopt.
std::optional<std::string> ViewOf(std::string_view action);
// Paso, vista y clase de una dirección con su método; nullopt si no se clasifica.
std::optional<Route> Classify(std::string_view address, std::string_view method, bool loginObserved);
// Ruta de un documento principal (Classify con GET, solo documentos que no sean
// indexlogin_otro ni optica_auth).
std::optional<Route> Document(std::string_view address, bool loginObserved);

}  // namespace Routes

}  // namespace trovak::browser22
