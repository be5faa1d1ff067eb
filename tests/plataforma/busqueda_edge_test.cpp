// Búsqueda de Microsoft Edge y lectura de sus políticas sobre una fuente del sistema falsa.
#include "plataforma/busqueda_edge.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <tuple>

namespace trovak::plataforma {
namespace {

using Clave = std::tuple<RamaRegistro, std::string, std::string>;

struct FuenteFalsa : FuenteSistemaEdge {
  std::map<Clave, ValorRegistro> registro;
  std::map<std::string, std::string> entorno;
  std::set<std::string> archivos;

  std::optional<ValorRegistro> valor(RamaRegistro r, std::string_view c, std::string_view n) const override {
    const auto i = registro.find({r, std::string(c), std::string(n)});
    if (i == registro.end()) return std::nullopt;
    return i->second;
  }
  std::optional<std::string> variable(std::string_view n) const override {
    const auto i = entorno.find(std::string(n));
    if (i == entorno.end()) return std::nullopt;
    return i->second;
  }
  bool esArchivo(const std::string& r) const override { return archivos.count(r) > 0; }
};

constexpr RamaRegistro U = RamaRegistro::usuario;
constexpr RamaRegistro E = RamaRegistro::equipo;
const std::string kCola = "\\Microsoft\\Edge\\Application\\msedge.exe";
const std::string kPF86 = "C:\\Program Files (x86)" + kCola;
const std::string kPF = "C:\\Program Files" + kCola;
const std::string kLocal = "C:\\Users\\ñu\\AppData\\Local" + kCola;

ValorRegistro texto(std::string t, bool expandible = false) {
  return {std::nullopt, std::move(t), expandible};
}
ValorRegistro numero(std::uint32_t n) { return {n, std::nullopt, false}; }
Clave appPaths(RamaRegistro r) { return {r, std::string(kClaveAppPathsEdge), ""}; }
Clave politica(RamaRegistro r, const char* n) { return {r, std::string(kClavePoliticasEdge), n}; }

TEST(BusquedaEdge, RutaPoliticasYProxy) {
  const std::map<std::string, std::string> entornoComun = {{"ProgramFiles(x86)", "C:\\Program Files (x86)"},
                                                           {"ProgramFiles", "C:\\Program Files\\"},
                                                           {"LOCALAPPDATA", "C:\\Users\\ñu\\AppData\\Local"}};
  struct Caso {
    const char* nombre;
    std::map<Clave, ValorRegistro> registro;
    std::set<std::string> archivos;
    std::optional<std::string> ejecutable;
    std::string_view impedimento = {};
    bool proxy = false;
  };
  const Caso casos[] = {
      // Dónde está.
      {"App Paths del usuario, entre comillas",
       {{appPaths(U), texto("\"D:\\Edge\\msedge.exe\"")}, {appPaths(E), texto(kPF86)}},
       {"D:\\Edge\\msedge.exe", kPF86},
       "D:\\Edge\\msedge.exe"},
      {"App Paths del usuario a un archivo que no está: el del equipo",
       {{appPaths(U), texto("D:\\Edge\\msedge.exe")}, {appPaths(E), texto(kPF)}},
       {kPF, kPF86},
       kPF},
      {"App Paths con variables", {{appPaths(E), texto("%ProgramFiles%" + kCola, true)}}, {kPF}, kPF},
      {"App Paths relativo no cuenta", {{appPaths(U), texto("msedge.exe")}}, {"msedge.exe", kLocal}, kLocal},
      {"App Paths de otro tipo no cuenta", {{appPaths(U), numero(1)}}, {kPF86}, kPF86},
      {"sin App Paths, la primera carpeta conocida que lo tiene", {}, {kPF, kLocal}, kPF},
      {"en ningún sitio", {{appPaths(U), texto("D:\\x\\msedge.exe")}}, {}, std::nullopt, kSinEdge},
      {"sin Edge, la política no cambia lo que falta",
       {{politica(E, "RemoteDebuggingAllowed"), numero(0)}},
       {},
       std::nullopt,
       kSinEdge},
      // Políticas: la del equipo manda sobre la del usuario.
      {"depuración prohibida al usuario",
       {{politica(U, "RemoteDebuggingAllowed"), numero(0)}},
       {kPF86},
       kPF86,
       kPoliticaSinDepuracion},
      {"el equipo la permite aunque el usuario no",
       {{politica(U, "RemoteDebuggingAllowed"), numero(0)},
        {politica(E, "RemoteDebuggingAllowed"), numero(1)}},
       {kPF86},
       kPF86},
      {"depuración prohibida como texto",
       {{politica(E, "RemoteDebuggingAllowed"), texto("0")}},
       {kPF86},
       kPF86,
       kPoliticaSinDepuracion},
      {"un texto que no es número no cuenta",
       {{politica(E, "RemoteDebuggingAllowed"), texto("no")}},
       {kPF86},
       kPF86},
      {"herramientas de desarrollo prohibidas",
       {{politica(E, "DeveloperToolsAvailability"), numero(2)}},
       {kPF86},
       kPF86,
       kPoliticaSinHerramientas},
      {"herramientas permitidas salvo extensiones",
       {{politica(U, "DeveloperToolsAvailability"), numero(1)}},
       {kPF86},
       kPF86},
      {"las dos prohibiciones: la de depuración primero",
       {{politica(U, "DeveloperToolsAvailability"), numero(2)},
        {politica(U, "RemoteDebuggingAllowed"), numero(0)}},
       {kPF86},
       kPF86,
       kPoliticaSinDepuracion},
      // Un proxy por política no impide nada, pero se dice.
      {"ProxySettings",
       {{politica(U, "ProxySettings"), texto("{\"ProxyMode\":\"direct\"}")}},
       {kPF86},
       kPF86,
       "",
       true},
      {"ProxyMode", {{politica(E, "ProxyMode"), texto("system")}}, {kPF86}, kPF86, "", true},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    FuenteFalsa f;
    f.registro = c.registro;
    f.entorno = entornoComun;
    f.archivos = c.archivos;
    const EstadoEdge e = comprobarEdge(f);
    EXPECT_EQ(e.ejecutable, c.ejecutable);
    EXPECT_EQ(e.impedimento, c.impedimento);
    EXPECT_EQ(e.utilizable(), c.ejecutable.has_value() && c.impedimento.empty());
    EXPECT_EQ(e.proxyPorPolitica, c.proxy);
  }
}

TEST(BusquedaEdge, RutasConocidasSoloDeVariablesAbsolutas) {
  const std::map<std::string, std::string> entorno = {
      {"ProgramFiles(x86)", ""}, {"ProgramFiles", "Program Files"}, {"LOCALAPPDATA", "E:\\"}};
  const auto rutas = rutasConocidasEdge([&](std::string_view n) -> std::optional<std::string> {
    const auto i = entorno.find(std::string(n));
    if (i == entorno.end()) return std::nullopt;
    return i->second;
  });
  EXPECT_EQ(rutas, std::vector<std::string>{"E:" + kCola});
}

}  // namespace
}  // namespace trovak::plataforma
