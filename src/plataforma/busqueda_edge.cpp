#include "plataforma/busqueda_edge.h"

#include <cctype>

namespace trovak::plataforma {

namespace {

// Ruta absoluta con letra de unidad ("C:\..."). Una relativa dependería de la carpeta actual, y
// una de red no es donde se instala Edge.
bool esRutaLocalAbsoluta(std::string_view r) {
  return r.size() >= 3 && std::isalpha(static_cast<unsigned char>(r[0])) && r[1] == ':' && r[2] == '\\';
}

// Sustituye cada %VARIABLE% definida; una no definida queda tal cual (y la ruta no existirá).
std::string expandir(std::string_view texto, const FuenteSistemaEdge& f) {
  std::string r;
  for (std::size_t i = 0; i < texto.size();) {
    const std::size_t fin = texto[i] == '%' ? texto.find('%', i + 1) : std::string_view::npos;
    if (fin == std::string_view::npos) {
      r += texto[i++];
      continue;
    }
    const auto valor = f.variable(texto.substr(i + 1, fin - i - 1));
    r += valor ? *valor : std::string(texto.substr(i, fin - i + 1));
    i = fin + 1;
  }
  return r;
}

// La ruta del valor predeterminado de App Paths, sin las comillas con que suele guardarse.
std::optional<std::string> rutaAppPaths(RamaRegistro rama, const FuenteSistemaEdge& f) {
  const auto v = f.valor(rama, kClaveAppPathsEdge, "");
  if (!v || !v->texto) return std::nullopt;
  std::string ruta = v->expandible ? expandir(*v->texto, f) : *v->texto;
  if (ruta.size() >= 2 && ruta.front() == '"' && ruta.back() == '"') ruta = ruta.substr(1, ruta.size() - 2);
  if (!esRutaLocalAbsoluta(ruta)) return std::nullopt;
  return ruta;
}

// El número de una política: un REG_DWORD, o un texto de solo cifras (Edge también lo toma).
std::optional<std::uint32_t> numeroDe(const ValorRegistro& v) {
  if (v.numero) return v.numero;
  if (!v.texto || v.texto->empty() || v.texto->size() > 9) return std::nullopt;
  std::uint32_t n = 0;
  for (const char c : *v.texto) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return n;
}

// Una política en vigor: la del equipo, y si no la hay, la del usuario.
std::optional<ValorRegistro> politica(const FuenteSistemaEdge& f, std::string_view nombre) {
  if (auto v = f.valor(RamaRegistro::equipo, kClavePoliticasEdge, nombre)) return v;
  return f.valor(RamaRegistro::usuario, kClavePoliticasEdge, nombre);
}

std::optional<std::uint32_t> politicaNumerica(const FuenteSistemaEdge& f, std::string_view nombre) {
  const auto v = politica(f, nombre);
  return v ? numeroDe(*v) : std::nullopt;
}

}  // namespace

std::vector<std::string> rutasConocidasEdge(
    const std::function<std::optional<std::string>(std::string_view)>& variable) {
  std::vector<std::string> rutas;
  for (const char* nombre : {"ProgramFiles(x86)", "ProgramFiles", "LOCALAPPDATA"}) {
    auto base = variable(nombre);
    if (!base || !esRutaLocalAbsoluta(*base)) continue;
    while (base->size() > 3 && base->back() == '\\') base->pop_back();
    if (base->back() != '\\') *base += '\\';
    rutas.push_back(*base + "Microsoft\\Edge\\Application\\msedge.exe");
  }
  return rutas;
}

EstadoEdge comprobarEdge(const FuenteSistemaEdge& f) {
  EstadoEdge e;
  for (const RamaRegistro rama : {RamaRegistro::usuario, RamaRegistro::equipo}) {
    const auto ruta = rutaAppPaths(rama, f);
    if (ruta && f.esArchivo(*ruta)) {
      e.ejecutable = *ruta;
      break;
    }
  }
  if (!e.ejecutable) {
    for (const std::string& ruta : rutasConocidasEdge([&f](std::string_view n) { return f.variable(n); })) {
      if (f.esArchivo(ruta)) {
        e.ejecutable = ruta;
        break;
      }
    }
  }
  // Un valor que no es un número válido para la política no la activa (Edge lo descarta).
  if (!e.ejecutable) {
    e.impedimento = kSinEdge;
  } else if (politicaNumerica(f, "RemoteDebuggingAllowed") == 0u) {
    e.impedimento = kPoliticaSinDepuracion;
  } else if (politicaNumerica(f, "DeveloperToolsAvailability") == 2u) {
    e.impedimento = kPoliticaSinHerramientas;
  }
  e.proxyPorPolitica = politica(f, "ProxySettings").has_value() || politica(f, "ProxyMode").has_value();
  return e;
}

}  // namespace trovak::plataforma
