// Escritor de JSON compacto con las reglas de los informes: claves en el orden en que
// se escriben, números reales en la forma más corta que vuelve al mismo valor (sin
// exponente entre 1e-6 y 1e21), y "<", ">", "&", U+2028 y U+2029 escapados para que el
// texto pueda incrustarse en HTML sin riesgo.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trovak {

class EscritorJSON {
 public:
  EscritorJSON() = default;

  void abrirObjeto();
  void cerrarObjeto();
  void abrirLista();
  void cerrarLista();
  // Escribe la clave de la siguiente entrada del objeto abierto.
  void clave(std::string_view nombre);

  void cadena(std::string_view valor);
  void entero(std::int64_t valor);
  void natural(std::uint64_t valor);
  // Un valor no finito (NaN, infinito) nunca se escribe: sale `null`.
  void real(double valor);
  void logico(bool valor);
  void nulo();
  // Inserta un valor JSON ya escrito (por otro EscritorJSON), sin comprobarlo.
  void crudo(std::string_view json);

  // Atajos "clave: valor"; los opcionales vacíos se escriben como null.
  void campo(std::string_view nombre, std::string_view valor);
  void campo(std::string_view nombre, const char* valor) { campo(nombre, std::string_view(valor)); }
  void campo(std::string_view nombre, const std::string& valor) { campo(nombre, std::string_view(valor)); }
  void campo(std::string_view nombre, std::int64_t valor);
  void campo(std::string_view nombre, int valor) { campo(nombre, static_cast<std::int64_t>(valor)); }
  void campo(std::string_view nombre, double valor);
  void campo(std::string_view nombre, bool valor);
  void campo(std::string_view nombre, const std::optional<double>& valor);
  void campo(std::string_view nombre, const std::optional<std::int64_t>& valor);
  void campo(std::string_view nombre, const std::optional<std::string>& valor);
  void campo(std::string_view nombre, const std::optional<bool>& valor);

  // Reserva espacio para una salida de unos `bytes` (evita copias al crecer en textos grandes).
  void reservar(std::size_t bytes) { salida_.reserve(bytes); }

  const std::string& texto() const { return salida_; }
  std::string tomar() { return std::move(salida_); }

 private:
  void antesDeValor();

  std::string salida_;
  // Por cada contenedor abierto: si aún no lleva ningún elemento.
  std::vector<char> primero_;  // char y no bool: vector<bool> es lento de leer y escribir
  bool trasClave_ = false;
};

// Texto JSON de una cadena, con comillas y los escapes de EscritorJSON.
std::string cadenaJSON(std::string_view valor);
// Texto JSON de un número real según las reglas de EscritorJSON::real.
std::string realJSON(double valor);

}  // namespace trovak
