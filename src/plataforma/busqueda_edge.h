// Microsoft Edge para el navegador privado de Windows: dónde está msedge.exe y si las
// políticas de la organización dejan que un programa lo dirija por el protocolo de DevTools.
// La decisión es una función pura sobre lo que una fuente de datos del sistema le da (el
// registro, las variables de entorno y la existencia de archivos); la fuente real es la de
// Windows, y las pruebas le dan una falsa.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trovak::plataforma {

// Rama del registro: la del usuario (HKEY_CURRENT_USER) o la del equipo (HKEY_LOCAL_MACHINE).
enum class RamaRegistro { usuario, equipo };

// Un valor del registro: un número (REG_DWORD) o un texto (REG_SZ, o REG_EXPAND_SZ si
// `expandible`, con %VARIABLES% por sustituir).
struct ValorRegistro {
  std::optional<std::uint32_t> numero;
  std::optional<std::string> texto;  // UTF-8
  bool expandible = false;
};

class FuenteSistemaEdge {
 public:
  virtual ~FuenteSistemaEdge() = default;
  // El valor `nombre` de la clave (vacío: el valor predeterminado); nullopt si no existe o es
  // de otro tipo.
  virtual std::optional<ValorRegistro> valor(RamaRegistro rama, std::string_view clave,
                                             std::string_view nombre) const = 0;
  // Una variable del entorno propio; nullopt si no está definida.
  virtual std::optional<std::string> variable(std::string_view nombre) const = 0;
  // La ruta nombra un archivo regular que existe.
  virtual bool esArchivo(const std::string& ruta) const = 0;
};

inline constexpr std::string_view kClaveAppPathsEdge =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\msedge.exe";
inline constexpr std::string_view kClavePoliticasEdge = "SOFTWARE\\Policies\\Microsoft\\Edge";

struct EstadoEdge {
  std::optional<std::string> ejecutable;  // ruta de msedge.exe, si se encontró
  // Qué impide usarlo, en frases completas para la persona; vacío si se puede usar.
  std::string impedimento;
  // Una política de proxy de Edge manda sobre las opciones de proxy de la línea de órdenes: el
  // confinamiento del navegador no puede apoyarse en un proxy.
  bool proxyPorPolitica = false;

  bool utilizable() const { return ejecutable.has_value() && impedimento.empty(); }
};

inline constexpr std::string_view kSinEdge =
    "No se encontró Microsoft Edge en este equipo. La medición del ingreso abre Trovak en una ventana privada de Microsoft Edge: instálelo o pida ayuda a soporte.";
inline constexpr std::string_view kPoliticaSinDepuracion =
    "La política de su organización no permite que un programa dirija Microsoft Edge (RemoteDebuggingAllowed), y la medición del ingreso lo necesita para abrir su ventana privada. Consulte con el área de sistemas de su organización.";
inline constexpr std::string_view kPoliticaSinHerramientas =
    "La política de su organización no permite las herramientas de desarrollo de Microsoft Edge (DeveloperToolsAvailability), y la medición del ingreso las necesita para abrir su ventana privada. Consulte con el área de sistemas de su organización.";

// Busca msedge.exe (App Paths del usuario y luego del equipo; si no, bajo ProgramFiles(x86),
// ProgramFiles y LOCALAPPDATA) y lee las políticas de Edge (la del equipo manda sobre la del
// usuario): RemoteDebuggingAllowed = 0 o DeveloperToolsAvailability = 2 lo impiden.
EstadoEdge comprobarEdge(const FuenteSistemaEdge& fuente);

// Rutas conocidas de msedge.exe según el entorno, en orden: bajo ProgramFiles(x86),
// ProgramFiles y LOCALAPPDATA. Una variable sin valor o que no es una ruta absoluta no da ruta.
std::vector<std::string> rutasConocidasEdge(
    const std::function<std::optional<std::string>(std::string_view)>& variable);

// La fuente real del sistema (solo existe en Windows).
std::unique_ptr<FuenteSistemaEdge> fuenteSistemaEdge();

// La fuente con que el programa busca Edge: la real, salvo en la compilación de pruebas con
// TROVAK_EDGE_PRUEBA, que nombra un programa que hace de msedge.exe registrado en App Paths
// del usuario (las políticas se leen igual que con Edge). Solo existe en Windows.
std::unique_ptr<FuenteSistemaEdge> fuenteEdgeDelPrograma();

}  // namespace trovak::plataforma
