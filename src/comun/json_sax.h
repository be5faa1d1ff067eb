// Recorrido estricto de un texto JSON (RFC 8259) como una serie de eventos, sin construir
// ningún árbol: el manejador decide qué guardar. Acepta exactamente un valor con espacio
// alrededor; rechaza comentarios, comas finales, marcas de orden de bytes, caracteres de
// control sin escapar, UTF-8 inválido y sustitutos UTF-16 sueltos.
//
// Se escribe aquí en lugar de usar el analizador de nlohmann porque los cuerpos de hasta
// 20 MiB de la API (un CSV de 8 MiB dentro de una cadena) deben leerse en pocas decenas de
// milisegundos: este recorre las cadenas por tramos y no copia cada byte dos veces.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace trovak {

// Número tal como está escrito: entero con signo (negativo), natural (entero no negativo) o
// real (con fracción o exponente, o entero que no cabe en 64 bits).
struct NumeroJSON {
  enum class Clase { entero, natural, real };
  Clase clase = Clase::entero;
  std::int64_t entero = 0;
  std::uint64_t natural = 0;
  double real = 0;
  bool literalEntero = false;  // escrito sin fracción ni exponente (aunque no quepa en 64 bits)
};

// Receptor de los eventos. Devolver false detiene el recorrido.
class ManejadorJSON {
 public:
  virtual ~ManejadorJSON() = default;
  virtual bool nulo() = 0;
  virtual bool logico(bool valor) = 0;
  virtual bool numero(const NumeroJSON& valor) = 0;
  // La cadena ya sin escapes; el manejador puede quedarse con su contenido (moverlo).
  virtual bool cadena(std::string& valor) = 0;
  virtual bool abrirObjeto() = 0;
  virtual bool clave(std::string& nombre) = 0;
  virtual bool cerrarObjeto() = 0;
  virtual bool abrirLista() = 0;
  virtual bool cerrarLista() = 0;
};

enum class RecorridoJSON {
  completo,            // un valor y, después, solo espacio
  detenido,            // el manejador devolvió false
  sintaxis,            // texto que no es JSON (incluido un texto vacío)
  numeroFueraDeRango,  // número bien escrito cuyo valor no cabe en un double
  restoTrasDocumento   // tras el primer valor completo queda algo que no es espacio
};

RecorridoJSON recorrerJSON(std::string_view texto, ManejadorJSON& manejador);

}  // namespace trovak
