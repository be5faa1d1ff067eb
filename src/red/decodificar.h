// Lectura de JSON de la familia de red: cada valor del documento se vuelca en su registro
// de destino a medida que se lee, sin guardar el documento (la memoria la pone el registro,
// no la forma del texto), con estas reglas:
//  - cada clave se busca primero tal cual entre las del registro y, si no está, sin
//    distinguir mayúsculas; una clave que no es del registro es un error (o se salta con
//    su valor, si quien lee lo pide);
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
// La lectura para en el primer error. Cada función de volcado devuelve el motivo del error;
// la ruta hasta el valor que falló (claves e índices) la lleva la fuente, y el texto entero
// ("ruta: motivo") lo da leerDocumentoJSON. Es una descripción técnica: el texto para el
// usuario lo pone quien llama.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "comun/descripcion_json.h"
#include "comun/error.h"
#include "comun/json_sax.h"
#include "comun/tiempo.h"

namespace trovak {

// Qué hace la lectura con una clave que no es del registro.
enum class ClavesDesconocidas {
  rechazar,  // es un error
  ignorar,   // se salta con su valor
};

// El documento que se está volcando: los eventos del lector estricto, con uno de vuelta
// atrás, el primer fallo de lectura, el presupuesto de memoria de los elementos y la ruta
// del error en curso.
class FuenteJSON {
 public:
  using Evento = LectorJSON::Evento;

  explicit FuenteJSON(std::string_view texto, ClavesDesconocidas desconocidas = ClavesDesconocidas::rechazar);

  // El siguiente evento (o el devuelto con devolver()).
  Evento siguiente() {
    if (devuelto_) {
      devuelto_ = false;
      return actual_;
    }
    actual_ = lector_.siguiente();
    if (actual_ == Evento::sintaxis || actual_ == Evento::numeroFueraDeRango) anotarFallo();
    return actual_;
  }
  // La próxima llamada a siguiente() da otra vez el último evento.
  void devolver() { devuelto_ = true; }

  bool logico() const { return lector_.logico(); }
  const NumeroJSON& numero() const { return lector_.numero(); }
  std::string& texto() { return lector_.texto(); }

  // Error para un valor que no es el esperado: el fallo de lectura si el último evento lo
  // fue, si no "se esperaba … y llegó …".
  Error errorTipo(std::string_view esperado) const;

  // Descuenta `bytes` del presupuesto de elementos; false (y el error) si no alcanza.
  bool gastar(std::size_t bytes);

  // Descripción del fallo de lectura (texto que no es JSON, número enorme, presupuesto
  // agotado); vacía si no lo hubo.
  const std::string& falloLectura() const { return fallo_; }

  // Una clave que no es del registro, ya leída: el error, o su valor saltado.
  Resultado<> claveDesconocida();

  // Ruta del valor que falló: cada nivel, al devolver el error, antepone su clave o su índice.
  void anteponer(std::string_view tramo);
  void anteponerIndice(std::size_t indice);
  const std::string& ruta() const { return ruta_; }

 private:
  // Guarda el primer fallo de lectura del último evento.
  void anotarFallo();

  LectorJSON lector_;
  Evento actual_ = Evento::fin;
  bool devuelto_ = false;
  ClavesDesconocidas desconocidas_;
  std::size_t presupuesto_;
  std::string fallo_;
  std::string ruta_;
};

// Lo que dice la lectura de un documento cuyo primer valor se volcó sin error.
struct LeidoJSON {
  bool Sobrante = false;  // al primer valor le sigue algo más que espacio en blanco
};

// El documento se leyó sin error y no le sigue nada.
inline bool documentoCompleto(const Resultado<LeidoJSON>& l) { return l && !l->Sobrante; }

// Vuelca en un destino un valor de la fuente.
using VolcadoJSON = std::function<Resultado<>(FuenteJSON&)>;

// Lee el primer valor JSON de `texto` (UTF-8 válido; una marca de orden de bytes al
// principio no se admite) con `volcar`, y mira si le sigue algo. El error lleva el texto
// "ruta: motivo" (solo el motivo si falló el documento entero o su lectura).
Resultado<LeidoJSON> leerDocumentoJSON(std::string_view texto, const VolcadoJSON& volcar,
                                       ClavesDesconocidas desconocidas = ClavesDesconocidas::rechazar);

template <class T>
Resultado<LeidoJSON> leerDocumentoJSON(std::string_view texto, T& destino,
                                       ClavesDesconocidas desconocidas = ClavesDesconocidas::rechazar);

// Volcado de valores simples: cada función lee exactamente un valor de la fuente.
Resultado<> decodificar(FuenteJSON& f, std::string& destino);
Resultado<> decodificar(FuenteJSON& f, bool& destino);
Resultado<> decodificar(FuenteJSON& f, std::int64_t& destino);
Resultado<> decodificar(FuenteJSON& f, double& destino);
// Un instante en texto RFC 3339.
Resultado<> decodificar(FuenteJSON& f, Tiempo& destino);

template <class T>
Resultado<> decodificar(FuenteJSON& f, std::optional<T>& destino);
template <class T>
Resultado<> decodificar(FuenteJSON& f, std::vector<T>& destino);
template <class T>
Resultado<> decodificar(FuenteJSON& f, std::map<std::string, T>& destino);

// Vuelca un objeto JSON en los campos de un registro descrito (comun/descripcion_json.h)
// con las reglas de arriba.
template <RegistroJSON T>
Resultado<> decodificar(FuenteJSON& f, T& registro);

// La clave `clave` coincide con `nombre` sin distinguir mayúsculas, con el plegado de
// Unicode (U+212A equivale a "k" y U+017F a "s"). `nombre` es ASCII.
bool igualSinMayusculas(std::string_view clave, std::string_view nombre);

namespace detalle {

Error sinPresupuesto();

// Visitante de la descripción de un registro: halla el campo de la clave leída (tal cual, o
// sin distinguir mayúsculas) y vuelca en él el valor que sigue. Recorre el registro mismo:
// cada campo es el miembro que nombra su descripción.
struct VolcadoCampo {
  FuenteJSON& f;
  std::string_view clave;
  bool exacta;
  bool hallado = false;       // ya hay campo elegido
  std::string_view nombre{};  // el del campo elegido
  Resultado<> resultado{};

  // La comparación va en línea en cada campo de la descripción (el nombre es un literal de
  // largo conocido); el volcado, solo en el elegido.
  template <class C, class... Reglas>
  [[gnu::always_inline]] void operator()(std::string_view n, C& campo, Reglas...) {
    if (hallado || (exacta ? !igual(n) : !igualSinMayusculas(clave, n))) return;
    volcar(n, campo);
  }

  [[gnu::always_inline]] bool igual(std::string_view n) const {
    return n.size() == clave.size() && std::memcmp(n.data(), clave.data(), n.size()) == 0;
  }

  template <class C>
  void volcar(std::string_view n, C& campo) {
    hallado = true;
    nombre = n;
    resultado = decodificar(f, campo);
  }
};

// Vuelca el valor de la clave leída en su campo del registro.
template <class T>
Resultado<> volcarCampo(FuenteJSON& f, T& registro) {
  VolcadoCampo exacta{f, f.texto(), true};
  describir(exacta, registro);
  if (exacta.hallado) {
    if (!exacta.resultado) f.anteponer(exacta.nombre);
    return std::move(exacta.resultado);
  }
  // La ruta de un error lleva la clave tal como vino; el texto de la fuente se reutiliza al
  // leer el valor, así que se guarda aparte.
  const std::string clave = f.texto();
  VolcadoCampo plegada{f, clave, false};
  describir(plegada, registro);
  if (!plegada.hallado) return f.claveDesconocida();
  if (!plegada.resultado) f.anteponer(clave);
  return std::move(plegada.resultado);
}

// Cómo empieza un valor que debe ser un objeto: null, el objeto u otra cosa.
enum class Apertura { nulo, objeto, otra };
inline Apertura abrirObjeto(FuenteJSON& f) {
  switch (f.siguiente()) {
    case FuenteJSON::Evento::nulo:
      return Apertura::nulo;
    case FuenteJSON::Evento::abrirObjeto:
      return Apertura::objeto;
    default:
      return Apertura::otra;
  }
}

// Memoria que ocupa un elemento de un mapa, con su nodo.
template <class T>
constexpr std::size_t tamanoNodo() {
  return sizeof(std::pair<const std::string, T>) + 4 * sizeof(void*);
}

}  // namespace detalle

template <RegistroJSON T>
Resultado<> decodificar(FuenteJSON& f, T& registro) {
  const detalle::Apertura a = detalle::abrirObjeto(f);
  if (a == detalle::Apertura::otra) return f.errorTipo("un objeto");
  if (a == detalle::Apertura::nulo) return {};
  for (FuenteJSON::Evento ev; (ev = f.siguiente()) != FuenteJSON::Evento::cerrarObjeto;) {
    if (ev != FuenteJSON::Evento::clave) return f.errorTipo("una clave");
    if (Resultado<> r = detalle::volcarCampo(f, registro); !r) return r;
  }
  return {};
}

template <class T>
Resultado<LeidoJSON> leerDocumentoJSON(std::string_view texto, T& destino, ClavesDesconocidas desconocidas) {
  return leerDocumentoJSON(
      texto, [&destino](FuenteJSON& f) { return decodificar(f, destino); }, desconocidas);
}

template <class T>
Resultado<> decodificar(FuenteJSON& f, std::optional<T>& destino) {
  if (f.siguiente() == FuenteJSON::Evento::nulo) {
    destino.reset();
    return {};
  }
  f.devolver();
  if (!destino) destino.emplace();
  return decodificar(f, *destino);
}

template <class T>
Resultado<> decodificar(FuenteJSON& f, std::vector<T>& destino) {
  switch (f.siguiente()) {
    case FuenteJSON::Evento::nulo:
      destino.clear();
      return {};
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
    if (Resultado<> r = decodificar(f, destino[i]); !r) {
      f.anteponerIndice(i);
      return r;
    }
  }
  destino.resize(i);
  return {};
}

template <class T>
Resultado<> decodificar(FuenteJSON& f, std::map<std::string, T>& destino) {
  const detalle::Apertura a = detalle::abrirObjeto(f);
  if (a == detalle::Apertura::otra) return f.errorTipo("un objeto");
  if (a == detalle::Apertura::nulo) {
    destino.clear();
    return {};
  }
  // Cada clave recibe un valor nuevo; las claves ya presentes que no se repiten se quedan.
  for (FuenteJSON::Evento ev; (ev = f.siguiente()) != FuenteJSON::Evento::cerrarObjeto;) {
    if (ev != FuenteJSON::Evento::clave) return f.errorTipo("una clave");
    std::string clave = std::move(f.texto());
    if (!f.gastar(detalle::tamanoNodo<T>())) return detalle::sinPresupuesto();
    T elemento{};
    if (Resultado<> r = decodificar(f, elemento); !r) {
      f.anteponer(clave);
      return r;
    }
    destino.insert_or_assign(std::move(clave), std::move(elemento));
  }
  return {};
}

}  // namespace trovak
