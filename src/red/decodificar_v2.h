// Lectura de JSON de la familia de red: un documento se lee conservando las claves de cada
// objeto en el orden del texto (repetidas incluidas) y luego se vuelca en registros con
// estas reglas:
//  - cada clave se busca primero tal cual entre las del registro y, si no está, sin
//    distinguir mayúsculas; una clave que no es del registro es un error;
//  - si dos claves van al mismo campo, la posterior se vuelca encima de la anterior
//    (los objetos anidados se funden, los valores simples se reemplazan);
//  - una clave que falta deja el valor cero; null deja igual un campo que no admite
//    ausencia y vacía uno opcional, una lista o un mapa;
//  - un campo entero rechaza literales con fracción o exponente ("1.0", "1e3") y valores
//    fuera de 64 bits; un campo real rechaza valores no finitos; un tipo JSON distinto del
//    esperado es un error.
// Los errores son valores con una descripción técnica; el texto para el usuario lo pone
// quien llama.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "comun/tiempo.h"

namespace trovak {

struct MiembroJSON;

// Un valor JSON ya leído.
struct ValorJSON {
  enum class Tipo { nulo, logico, numero, cadena, lista, objeto };
  Tipo tipo = Tipo::nulo;
  bool logico = false;
  // Números: el valor real, y si el literal era entero (sin fracción ni exponente) y cabe
  // en int64, el valor exacto.
  double real = 0;
  bool literalEntero = false;
  bool enRangoEntero = false;
  std::int64_t entero = 0;
  std::string texto;                  // cadenas ya sin escapes
  std::vector<ValorJSON> elementos;   // listas
  std::vector<MiembroJSON> miembros;  // objetos, en el orden del texto
};

struct MiembroJSON {
  std::string clave;
  ValorJSON valor;
};

// Resultado de leer un documento: el primer valor del texto y si le sigue algo más que
// espacios en blanco.
struct LecturaJSON {
  std::optional<ValorJSON> valor;  // vacío si el primer valor no es JSON válido
  bool sobrante = false;           // tras el primer valor hay otro contenido
  std::string error;               // descripción del fallo, si lo hubo
  bool correcta() const { return valor.has_value() && !sobrante; }
};

// Lee el primer valor JSON de `texto` (UTF-8 válido; anidamiento hasta 10000 niveles;
// una marca de orden de bytes al principio no se admite).
LecturaJSON leerDocumentoJSON(std::string_view texto);

// Error al volcar un valor en un registro: dónde (claves e índices) y por qué.
struct ErrorJSON {
  std::string ruta;
  std::string motivo;
  std::string texto() const { return ruta.empty() ? motivo : ruta + ": " + motivo; }
};
using ResultadoJSON = std::optional<ErrorJSON>;  // vacío = correcto

// Volcado de valores simples.
ResultadoJSON decodificar(const ValorJSON& v, std::string& destino);
ResultadoJSON decodificar(const ValorJSON& v, bool& destino);
ResultadoJSON decodificar(const ValorJSON& v, std::int64_t& destino);
ResultadoJSON decodificar(const ValorJSON& v, double& destino);
// Un instante en texto RFC 3339.
ResultadoJSON decodificar(const ValorJSON& v, Tiempo& destino);

template <class T>
ResultadoJSON decodificar(const ValorJSON& v, std::optional<T>& destino);
template <class T>
ResultadoJSON decodificar(const ValorJSON& v, std::vector<T>& destino);
template <class T>
ResultadoJSON decodificar(const ValorJSON& v, std::map<std::string, T>& destino);

// Un campo de un registro: su clave JSON y cómo volcar un valor en él.
struct CampoJSON {
  std::string_view clave;
  void* destino;
  ResultadoJSON (*volcar)(const ValorJSON& v, void* destino);
};

template <class T>
CampoJSON campoJSON(std::string_view clave, T& destino) {
  return {clave, &destino,
          [](const ValorJSON& v, void* d) -> ResultadoJSON { return decodificar(v, *static_cast<T*>(d)); }};
}

// Vuelca un objeto JSON en los campos de un registro con las reglas de arriba.
ResultadoJSON decodificarObjeto(const ValorJSON& v, std::initializer_list<CampoJSON> campos);

// La clave `clave` coincide con `nombre` sin distinguir mayúsculas, con el plegado de
// Unicode (U+212A equivale a "k" y U+017F a "s"). `nombre` es ASCII.
bool igualSinMayusculas(std::string_view clave, std::string_view nombre);

namespace detalle {
ErrorJSON errorTipo(const ValorJSON& v, std::string_view esperado);
void anteponer(ErrorJSON& e, std::string_view tramo);
void anteponerIndice(ErrorJSON& e, std::size_t indice);
}  // namespace detalle

template <class T>
ResultadoJSON decodificar(const ValorJSON& v, std::optional<T>& destino) {
  if (v.tipo == ValorJSON::Tipo::nulo) {
    destino.reset();
    return std::nullopt;
  }
  if (!destino) destino.emplace();
  return decodificar(v, *destino);
}

template <class T>
ResultadoJSON decodificar(const ValorJSON& v, std::vector<T>& destino) {
  if (v.tipo == ValorJSON::Tipo::nulo) {
    destino.clear();
    return std::nullopt;
  }
  if (v.tipo != ValorJSON::Tipo::lista) return detalle::errorTipo(v, "una lista");
  // Los elementos ya presentes reciben el nuevo valor encima, como los objetos repetidos;
  // los que sobran se quitan.
  for (std::size_t i = 0; i < v.elementos.size(); ++i) {
    if (i >= destino.size()) destino.emplace_back();
    if (auto e = decodificar(v.elementos[i], destino[i])) {
      detalle::anteponerIndice(*e, i);
      return e;
    }
  }
  destino.resize(v.elementos.size());
  return std::nullopt;
}

template <class T>
ResultadoJSON decodificar(const ValorJSON& v, std::map<std::string, T>& destino) {
  if (v.tipo == ValorJSON::Tipo::nulo) {
    destino.clear();
    return std::nullopt;
  }
  if (v.tipo != ValorJSON::Tipo::objeto) return detalle::errorTipo(v, "un objeto");
  // Cada clave recibe un valor nuevo; las claves ya presentes que no se repiten se quedan.
  for (const MiembroJSON& m : v.miembros) {
    T elemento{};
    if (auto e = decodificar(m.valor, elemento)) {
      detalle::anteponer(*e, m.clave);
      return e;
    }
    destino.insert_or_assign(m.clave, std::move(elemento));
  }
  return std::nullopt;
}

}  // namespace trovak
