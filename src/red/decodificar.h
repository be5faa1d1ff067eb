// Lectura de JSON de la familia de red: cada valor del documento se vuelca en su registro
// de destino a medida que se lee, sin guardar el documento (la memoria la pone el registro,
// no la forma del texto), con estas reglas:
//  - cada clave se busca primero tal cual entre las del registro y, si no está, sin
//    distinguir mayúsculas; una clave que no es del registro es un error;
//  - si dos claves van al mismo campo, la posterior se vuelca encima de la anterior
//    (los objetos anidados se funden, los valores simples se reemplazan);
//  - una clave que falta deja el valor cero; null deja igual un campo que no admite
//    ausencia y vacía uno opcional, una lista o un mapa;
//  - un campo entero rechaza literales con fracción o exponente ("1.0", "1e3") y valores
//    fuera de 64 bits; un campo real rechaza valores no finitos; un tipo JSON distinto del
//    esperado es un error;
//  - los elementos de listas y mapas gastan de un presupuesto proporcional al largo del
//    texto: un documento de millones de elementos vacíos ("[{},{},…]") se rechaza en lugar
//    de ocupar cien veces su tamaño en memoria. Ningún informe real se acerca a ese tope.
// La lectura para en el primer error. Los errores son valores con una descripción técnica;
// el texto para el usuario lo pone quien llama.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "comun/descripcion_json.h"
#include "comun/json_sax.h"
#include "comun/tiempo.h"

namespace trovak {

// Error al volcar un valor en un registro: dónde (claves e índices) y por qué.
struct ErrorJSON {
  std::string Ruta;
  std::string Motivo;
  std::string texto() const { return Ruta.empty() ? Motivo : Ruta + ": " + Motivo; }
};
using ResultadoJSON = std::optional<ErrorJSON>;  // vacío = correcto

// El documento que se está volcando: los eventos del lector estricto, con uno de vuelta
// atrás, el primer fallo de lectura y el presupuesto de memoria de los elementos.
class FuenteJSON {
 public:
  using Evento = LectorJSON::Evento;

  explicit FuenteJSON(std::string_view texto);

  // El siguiente evento (o el devuelto con devolver()).
  Evento siguiente();
  // La próxima llamada a siguiente() da otra vez el último evento.
  void devolver() { devuelto_ = true; }

  bool logico() const { return lector_.logico(); }
  const NumeroJSON& numero() const { return lector_.numero(); }
  std::string& texto() { return lector_.texto(); }

  // Error para un valor que no es el esperado: el fallo de lectura si el último evento lo
  // fue, si no "se esperaba … y llegó …".
  ErrorJSON errorTipo(std::string_view esperado) const;

  // Descuenta `bytes` del presupuesto de elementos; false (y el error) si no alcanza.
  bool gastar(std::size_t bytes);

  // Descripción del fallo de lectura (texto que no es JSON, número enorme, presupuesto
  // agotado); vacía si no lo hubo.
  const std::string& falloLectura() const { return fallo_; }

 private:
  LectorJSON lector_;
  Evento actual_ = Evento::fin;
  bool devuelto_ = false;
  std::size_t presupuesto_;
  std::string fallo_;
};

// Resultado de leer un documento: el error del volcado (o de la lectura) y si al primer
// valor, volcado sin error, le sigue algo más que espacio en blanco.
struct LecturaJSON {
  ResultadoJSON Error;
  bool Sobrante = false;
  bool correcta() const { return !Error && !Sobrante; }
};

// Vuelca en un destino un valor de la fuente.
using VolcadoJSON = std::function<ResultadoJSON(FuenteJSON&)>;

// Lee el primer valor JSON de `texto` (UTF-8 válido; una marca de orden de bytes al
// principio no se admite) con `volcar`, y mira si le sigue algo.
LecturaJSON leerDocumentoJSON(std::string_view texto, const VolcadoJSON& volcar);

template <class T>
LecturaJSON leerDocumentoJSON(std::string_view texto, T& destino);

// Volcado de valores simples: cada función lee exactamente un valor de la fuente.
ResultadoJSON decodificar(FuenteJSON& f, std::string& destino);
ResultadoJSON decodificar(FuenteJSON& f, bool& destino);
ResultadoJSON decodificar(FuenteJSON& f, std::int64_t& destino);
ResultadoJSON decodificar(FuenteJSON& f, double& destino);
// Un instante en texto RFC 3339.
ResultadoJSON decodificar(FuenteJSON& f, Tiempo& destino);

template <class T>
ResultadoJSON decodificar(FuenteJSON& f, std::optional<T>& destino);
template <class T>
ResultadoJSON decodificar(FuenteJSON& f, std::vector<T>& destino);
template <class T>
ResultadoJSON decodificar(FuenteJSON& f, std::map<std::string, T>& destino);

// Vuelca un objeto JSON en los campos de un registro descrito (comun/descripcion_json.h)
// con las reglas de arriba.
template <RegistroJSON T>
ResultadoJSON decodificar(FuenteJSON& f, T& registro);

// La clave `clave` coincide con `nombre` sin distinguir mayúsculas, con el plegado de
// Unicode (U+212A equivale a "k" y U+017F a "s"). `nombre` es ASCII.
bool igualSinMayusculas(std::string_view clave, std::string_view nombre);

namespace detalle {
void anteponer(ErrorJSON& e, std::string_view tramo);
void anteponerIndice(ErrorJSON& e, std::size_t indice);
ErrorJSON sinPresupuesto();

// Un campo de la tabla de un registro, sacada de su descripción: su clave, dónde está el
// miembro (bytes desde el principio del registro) y cómo volcar un valor en él.
struct CampoJSON {
  std::string_view clave;
  std::ptrdiff_t desplazamiento;
  ResultadoJSON (*volcar)(FuenteJSON& f, void* destino);
};

// Anota cada campo de la descripción de un registro modelo.
struct AnotarCampos {
  const char* base;
  std::vector<CampoJSON>& campos;
  template <class C, class... Reglas>
  void operator()(std::string_view clave, C& campo, Reglas...) {
    campos.push_back(
        {clave, reinterpret_cast<const char*>(&campo) - base,
         [](FuenteJSON& f, void* d) -> ResultadoJSON { return decodificar(f, *static_cast<C*>(d)); }});
  }
};

// La tabla de un tipo de registro, hecha una sola vez: la lectura recorre una tabla fija en
// lugar de visitar la descripción en cada objeto.
template <class T>
const std::vector<CampoJSON>& camposJSON() {
  static const std::vector<CampoJSON> campos = [] {
    std::vector<CampoJSON> c;
    T modelo{};
    AnotarCampos anotar{reinterpret_cast<const char*>(&modelo), c};
    describir(anotar, modelo);
    return c;
  }();
  return campos;
}

// Memoria que ocupa un elemento de un mapa, con su nodo.
template <class T>
constexpr std::size_t tamanoNodo() {
  return sizeof(std::pair<const std::string, T>) + 4 * sizeof(void*);
}

// Vuelca un objeto JSON en el registro que empieza en `registro`, con su tabla.
ResultadoJSON decodificarCampos(FuenteJSON& f, void* registro, const std::vector<CampoJSON>& campos);

}  // namespace detalle

template <RegistroJSON T>
ResultadoJSON decodificar(FuenteJSON& f, T& registro) {
  return detalle::decodificarCampos(f, &registro, detalle::camposJSON<T>());
}

template <class T>
LecturaJSON leerDocumentoJSON(std::string_view texto, T& destino) {
  return leerDocumentoJSON(texto, [&destino](FuenteJSON& f) { return decodificar(f, destino); });
}

template <class T>
ResultadoJSON decodificar(FuenteJSON& f, std::optional<T>& destino) {
  if (f.siguiente() == FuenteJSON::Evento::nulo) {
    destino.reset();
    return std::nullopt;
  }
  f.devolver();
  if (!destino) destino.emplace();
  return decodificar(f, *destino);
}

template <class T>
ResultadoJSON decodificar(FuenteJSON& f, std::vector<T>& destino) {
  switch (f.siguiente()) {
    case FuenteJSON::Evento::nulo:
      destino.clear();
      return std::nullopt;
    case FuenteJSON::Evento::abrirLista:
      break;
    default:
      return f.errorTipo("una lista");
  }
  // Los elementos ya presentes reciben el nuevo valor encima, como los objetos repetidos;
  // los que sobran se quitan.
  std::size_t i = 0;
  for (; f.siguiente() != FuenteJSON::Evento::cerrarLista; ++i) {
    f.devolver();
    if (i >= destino.size()) {
      if (!f.gastar(sizeof(T))) return detalle::sinPresupuesto();
      destino.emplace_back();
    }
    if (auto e = decodificar(f, destino[i])) {
      detalle::anteponerIndice(*e, i);
      return e;
    }
  }
  destino.resize(i);
  return std::nullopt;
}

template <class T>
ResultadoJSON decodificar(FuenteJSON& f, std::map<std::string, T>& destino) {
  switch (f.siguiente()) {
    case FuenteJSON::Evento::nulo:
      destino.clear();
      return std::nullopt;
    case FuenteJSON::Evento::abrirObjeto:
      break;
    default:
      return f.errorTipo("un objeto");
  }
  // Cada clave recibe un valor nuevo; las claves ya presentes que no se repiten se quedan.
  for (FuenteJSON::Evento ev; (ev = f.siguiente()) != FuenteJSON::Evento::cerrarObjeto;) {
    if (ev != FuenteJSON::Evento::clave) return f.errorTipo("una clave");
    std::string clave = std::move(f.texto());
    if (!f.gastar(detalle::tamanoNodo<T>())) return detalle::sinPresupuesto();
    T elemento{};
    if (auto e = decodificar(f, elemento)) {
      detalle::anteponer(*e, clave);
      return e;
    }
    destino.insert_or_assign(std::move(clave), std::move(elemento));
  }
  return std::nullopt;
}

}  // namespace trovak
