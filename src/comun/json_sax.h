// Recorrido estricto de un texto JSON (RFC 8259) como una serie de eventos, sin construir
// ningún árbol: quien lee decide qué guardar. Acepta exactamente un valor con espacio
// alrededor; rechaza comentarios, comas finales, marcas de orden de bytes, caracteres de
// control sin escapar, UTF-8 inválido y sustitutos UTF-16 sueltos.
//
// Dos formas del mismo recorrido, con las mismas piezas (cadenas, números, literales):
// LectorJSON entrega los eventos uno a uno cuando se le piden (quien lee puede volcar cada
// valor en su destino sin guardar nada más), y recorrerJSON los empuja a un ManejadorJSON en
// un solo bucle. Las pruebas comprueban que dan los mismos eventos.
//
// Se escribe aquí en lugar de usar el analizador de nlohmann porque los cuerpos de hasta
// 20 MiB de la API (un CSV de 8 MiB dentro de una cadena) deben leerse en pocas decenas de
// milisegundos: este recorre las cadenas por tramos y no copia cada byte dos veces.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace trovak {

// Número tal como está escrito: entero con signo (negativo), natural (entero no negativo) o
// real (con fracción o exponente, o entero que no cabe en 64 bits).
struct NumeroJSON {
  enum class Clase { entero, natural, real };
  Clase clase = Clase::entero;
  std::int64_t Entero = 0;
  std::uint64_t Natural = 0;
  double Real = 0;
  bool LiteralEntero = false;  // escrito sin fracción ni exponente (aunque no quepa en 64 bits)
  bool FueraDeRango = false;   // real que no cabe en un double (Real es ±infinito); ver NumerosGrandesJSON
};

// Qué hace el recorrido con un número bien escrito cuyo valor no cabe en un double.
enum class NumerosGrandesJSON {
  terminar,  // final numeroFueraDeRango: el recorrido no sigue
  entregar   // evento de número con FueraDeRango; el recorrido sigue, y quien lee decide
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
  numeroFueraDeRango,  // número bien escrito cuyo valor no cabe en un double (modo terminar)
  restoTrasDocumento   // tras el primer valor completo queda algo que no es espacio
};

RecorridoJSON recorrerJSON(std::string_view texto, ManejadorJSON& manejador,
                           NumerosGrandesJSON grandes = NumerosGrandesJSON::terminar);

// Lector de eventos bajo demanda. El texto debe seguir vivo mientras se lee.
class LectorJSON {
 public:
  enum class Evento {
    nulo,
    logico,  // valor en logico()
    numero,  // valor en numero()
    cadena,  // valor en texto()
    clave,   // nombre en texto()
    abrirObjeto,
    cerrarObjeto,
    abrirLista,
    cerrarLista,
    fin,                 // el documento terminó y después solo hay espacio
    restoTrasDocumento,  // el documento terminó y le sigue algo que no es espacio
    sintaxis,            // texto que no es JSON (incluido un texto vacío)
    numeroFueraDeRango   // número bien escrito cuyo valor no cabe en un double (modo terminar)
  };

  explicit LectorJSON(std::string_view texto, NumerosGrandesJSON grandes = NumerosGrandesJSON::terminar);

  // El siguiente evento. Los cuatro últimos son finales: se repiten en cada llamada posterior.
  Evento siguiente();

  bool logico() const { return logico_; }
  const NumeroJSON& numero() const { return numero_; }
  // Cadena o clave del último evento, ya sin escapes; se puede mover fuera.
  std::string& texto() { return buf_; }

 private:
  enum class Estado { valor, primeraClave, sinDosPuntos, primerElemento, trasValor, terminado };

  friend RecorridoJSON recorrerJSON(std::string_view texto, ManejadorJSON& manejador,
                                    NumerosGrandesJSON grandes);
  RecorridoJSON empujar(ManejadorJSON& m);

  Evento valor();
  Evento clave();
  Evento trasValor();
  Evento terminar(Evento e);
  void saltarEspacio();
  bool literal(std::string_view palabra);
  bool hex4(std::uint32_t& cp);
  std::size_t largoUTF8() const;
  std::size_t largoHastaComilla() const;
  bool leerCadena();
  Evento leerNumero();

  const char* p_;
  const char* fin_;
  NumerosGrandesJSON grandes_;
  Estado estado_ = Estado::valor;
  Evento final_ = Evento::fin;
  std::vector<char> pila_;  // '{' o '[' por cada contenedor abierto
  std::string buf_;
  NumeroJSON numero_;
  bool logico_ = false;
};

}  // namespace trovak
