#include "app/opciones.h"

#include <initializer_list>
#include <limits>

namespace trovak {

namespace {

enum class Tipo { texto, entero, bandera };

// A new row also needs a destination in analizarOpciones, which picks fields by name: as it
// stands, another bandera would be written to Desinstalar, another entero to Reemplaza and another
// texto to Url.
struct Definicion {
  std::string_view nombre;
  Tipo tipo;
  std::string_view ayuda;
};

// En orden alfabético, como se listan.
constexpr Definicion kDefiniciones[] = {
    {"desinstalar", Tipo::bandera, "no disponible en piloto portable"},
    {"puerto", Tipo::entero, "puerto local de la interfaz (0 = automático)"},
    {"reemplaza", Tipo::entero, "no disponible en piloto portable"},
    {"sin-ventana", Tipo::bandera, "no abrir la ventana; imprime la dirección"},
    {"url", Tipo::texto, "compatibilidad: solo destino ERP autorizado"},
};

const Definicion* buscar(std::string_view nombre) {
  for (const auto& d : kDefiniciones) {
    if (d.nombre == nombre) return &d;
  }
  return nullptr;
}

char minuscula(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Los guiones bajos solo pueden separar cifras (o seguir al prefijo de base).
bool guionesBajosValidos(std::string_view s) {
  char visto = '^';  // '^' inicio, '0' cifra o prefijo, '_' guion bajo, '!' otra cosa
  std::size_t i = 0;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  bool hex = false;
  if (s.size() >= 2 && s[0] == '0' &&
      (minuscula(s[1]) == 'b' || minuscula(s[1]) == 'o' || minuscula(s[1]) == 'x')) {
    // The base prefix counts as a digit, so an underscore may follow it: "0x_1F" is accepted.
    i = 2;
    visto = '0';
    hex = minuscula(s[1]) == 'x';
  }
  for (; i < s.size(); ++i) {
    const char c = minuscula(s[i]);
    if ((c >= '0' && c <= '9') || (hex && c >= 'a' && c <= 'f')) {
      visto = '0';
      continue;
    }
    if (c == '_') {
      // Refuses a leading underscore, as in "_1", and a doubled one, as in "1__0".
      if (visto != '0') return false;
      visto = '_';
      continue;
    }
    if (visto == '_') return false;
    visto = '!';
  }
  // An underscore at the end, as in "1_", has no digit after it.
  return visto != '_';
}

// Une trozos de texto (con append: evita avisos falsos de GCC 12 con operator+ en -O2).
std::string unir(std::initializer_list<std::string_view> trozos) {
  std::string r;
  for (const auto t : trozos) r.append(t);
  return r;
}

std::string entreComillas(std::string_view s) { return unir({"\"", s, "\""}); }

}  // namespace

// Only these exact spellings count; "tRUE" or "yes" gives nullopt.
std::optional<bool> leerLogicoOpcion(std::string_view t) {
  if (t == "1" || t == "t" || t == "T" || t == "TRUE" || t == "true" || t == "True") return true;
  if (t == "0" || t == "f" || t == "F" || t == "FALSE" || t == "false" || t == "False") return false;
  return std::nullopt;
}

Resultado<std::int64_t> leerEnteroOpcion(std::string_view texto) {
  const Error sintaxis{"no es un número entero", CodigoError::invalido};
  const Error fueraDeRango{"fuera de rango", CodigoError::invalido};
  std::string_view s = texto;
  bool negativo = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negativo = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) {
    return sintaxis;
  }
  const std::string_view sinSigno = s;
  unsigned base = 10;
  if (s[0] == '0') {
    if (s.size() >= 3 && minuscula(s[1]) == 'b') {
      base = 2;
      s.remove_prefix(2);
    } else if (s.size() >= 3 && minuscula(s[1]) == 'o') {
      base = 8;
      s.remove_prefix(2);
    } else if (s.size() >= 3 && minuscula(s[1]) == 'x') {
      base = 16;
      s.remove_prefix(2);
    } else {
      base = 8;
      s.remove_prefix(1);
    }
  }
  std::uint64_t n = 0;
  bool guiones = false;
  for (const char c0 : s) {
    const char c = minuscula(c0);
    unsigned d;
    if (c == '_') {
      guiones = true;
      continue;
    } else if (c >= '0' && c <= '9') {
      d = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'z') {
      d = static_cast<unsigned>(c - 'a' + 10);
    } else {
      return sintaxis;
    }
    if (d >= base) {
      return sintaxis;
    }
    if (n > (std::numeric_limits<std::uint64_t>::max() - d) / base) {
      return fueraDeRango;
    }
    n = n * base + d;
  }
  if (guiones && !guionesBajosValidos(sinSigno)) {
    return sintaxis;
  }
  constexpr std::uint64_t kCorte = std::uint64_t{1} << 63;
  if ((!negativo && n >= kCorte) || (negativo && n > kCorte)) {
    return fueraDeRango;
  }
  if (negativo) return n == kCorte ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(n);
  return static_cast<std::int64_t>(n);
}

std::string textoUso(std::string_view programa) {
  // A default-built Opciones supplies the URL shown, so the help follows any change to that
  // default.
  const Opciones porDefecto;
  std::string s = unir({"Uso de ", programa, ":\n"});
  for (const auto& d : kDefiniciones) {
    s += "  -";
    s += d.nombre;
    if (d.tipo == Tipo::texto) s += " texto";
    if (d.tipo == Tipo::entero) s += " entero";
    s += "\n    \t";
    s += d.ayuda;
    // El valor por defecto se muestra solo cuando no es el valor cero del tipo.
    if (d.nombre == "url") s += unir({" (por defecto ", entreComillas(porDefecto.Url), ")"});
    s += '\n';
  }
  return s;
}

ResultadoOpciones analizarOpciones(const std::vector<std::string>& args, std::string_view programa) {
  ResultadoOpciones r;
  auto fallar = [&](const std::string& error) {
    r.Salida = 2;
    r.Mensajes = unir({error, "\n", textoUso(programa)});
    return r;
  };
  for (std::size_t i = 0; i < args.size();) {
    const std::string& palabra = args[i];
    if (palabra.size() < 2 || palabra[0] != '-') break;  // primera palabra que no es opción
    std::size_t guiones = 1;
    if (palabra[1] == '-') {
      guiones = 2;
      if (palabra.size() == 2) break;  // "--" termina las opciones
    }
    std::string nombre = palabra.substr(guiones);
    if (nombre.empty() || nombre[0] == '-' || nombre[0] == '=') {
      return fallar(unir({"sintaxis de opción incorrecta: ", palabra}));
    }
    ++i;
    bool conValor = false;
    std::string valor;
    if (const auto igual = nombre.find('=', 1); igual != std::string::npos) {
      valor = nombre.substr(igual + 1);
      nombre.resize(igual);
      conValor = true;
    }
    const Definicion* def = buscar(nombre);
    if (def == nullptr) {
      if (nombre == "help" || nombre == "h") {
        r.Salida = 0;
        r.Mensajes = textoUso(programa);
        return r;
      }
      return fallar(unir({"opción no definida: -", nombre}));
    }
    if (def->tipo == Tipo::bandera) {
      std::optional<bool> v = conValor ? leerLogicoOpcion(valor) : std::optional<bool>(true);
      if (!v) return fallar(unir({"valor lógico no válido ", entreComillas(valor), " para -", nombre}));
      (nombre == "sin-ventana" ? r.Opciones.SinVentana : r.Opciones.Desinstalar) = *v;
      continue;
    }
    if (!conValor) {
      if (i >= args.size()) return fallar(unir({"la opción necesita un valor: -", nombre}));
      valor = args[i++];
    }
    if (def->tipo == Tipo::texto) {
      r.Opciones.Url = valor;
      continue;
    }
    const Resultado<std::int64_t> n = leerEnteroOpcion(valor);
    if (!n)
      return fallar(unir(
          {"valor no válido ", entreComillas(valor), " para la opción -", nombre, ": ", n.error().Texto}));
    (nombre == "puerto" ? r.Opciones.Puerto : r.Opciones.Reemplaza) = n.valor();
  }
  return r;
}

}  // namespace trovak
