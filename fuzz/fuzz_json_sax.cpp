// El analizador JSON estricto: el recorrido empujado y el lector bajo demanda dan los mismos
// eventos y el mismo final sobre cualquier texto, en los dos modos de los números grandes.
#include <string>
#include <vector>

#include "comun/json_sax.h"
#include "comun_fuzz.h"

namespace {

using trovak::LectorJSON;
using trovak::NumeroJSON;
using trovak::RecorridoJSON;

// Joins the number's fields with colons, so comparing two texts compares class, values and flags
// in one step.
std::string numero(const NumeroJSON& n) {
  return std::to_string(static_cast<int>(n.clase)) + ":" + std::to_string(n.Entero) + ":" +
         std::to_string(n.Natural) + ":" + std::to_string(n.Real) + ":" + std::to_string(n.LiteralEntero) +
         ":" + std::to_string(n.FueraDeRango);
}

// Records the pushed events as text, in the same spelling that pedir uses. The prefixes keep kinds
// apart: the literal null gives "null" but the string "null" gives "snull", and {"a":true} is
// recorded as "{", "ka", "true", "}".
class Registro final : public trovak::ManejadorJSON {
 public:
  bool nulo() override { return anotar("null"); }
  bool logico(bool b) override { return anotar(b ? "true" : "false"); }
  // The leading :: is needed because this member hides the free function of the same name.
  bool numero(const NumeroJSON& n) override { return anotar("n" + ::numero(n)); }
  bool cadena(std::string& v) override { return anotar("s" + v); }
  bool abrirObjeto() override { return anotar("{"); }
  bool clave(std::string& k) override { return anotar("k" + k); }
  bool cerrarObjeto() override { return anotar("}"); }
  bool abrirLista() override { return anotar("["); }
  bool cerrarLista() override { return anotar("]"); }
  // The result is true whatever the event, and each callback passes it on.
  bool anotar(std::string e) {
    eventos.push_back(std::move(e));
    return true;
  }
  std::vector<std::string> eventos;
};

// Pulls events until one of the four final ones, which becomes the return value and adds nothing
// to the list. Events read before an error stay in eventos, so they are compared too.
RecorridoJSON pedir(std::string_view texto, std::vector<std::string>& eventos,
                    trovak::NumerosGrandesJSON grandes) {
  LectorJSON l(texto, grandes);
  for (;;) {
    switch (l.siguiente()) {
      case LectorJSON::Evento::nulo:
        eventos.push_back("null");
        break;
      case LectorJSON::Evento::logico:
        eventos.push_back(l.logico() ? "true" : "false");
        break;
      case LectorJSON::Evento::numero:
        eventos.push_back("n" + numero(l.numero()));
        break;
      case LectorJSON::Evento::cadena:
        eventos.push_back("s" + l.texto());
        break;
      // Keys and strings are both read through texto(); only the event tells them apart, hence the
      // different prefix.
      case LectorJSON::Evento::clave:
        eventos.push_back("k" + l.texto());
        break;
      case LectorJSON::Evento::abrirObjeto:
        eventos.push_back("{");
        break;
      case LectorJSON::Evento::cerrarObjeto:
        eventos.push_back("}");
        break;
      case LectorJSON::Evento::abrirLista:
        eventos.push_back("[");
        break;
      case LectorJSON::Evento::cerrarLista:
        eventos.push_back("]");
        break;
      case LectorJSON::Evento::fin:
        return RecorridoJSON::completo;
      case LectorJSON::Evento::restoTrasDocumento:
        return RecorridoJSON::restoTrasDocumento;
      case LectorJSON::Evento::sintaxis:
        return RecorridoJSON::sintaxis;
      case LectorJSON::Evento::numeroFueraDeRango:
        return RecorridoJSON::numeroFueraDeRango;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t n) {
  const std::string_view texto = trovak::fuzz::comoTexto(datos, n);
  // En los dos modos de los números que no caben en un double.
  for (const auto grandes : {trovak::NumerosGrandesJSON::terminar, trovak::NumerosGrandesJSON::entregar}) {
    // Both lists start empty in each mode, or the second pass would compare leftovers from the
    // first.
    Registro empujados;
    const RecorridoJSON final = trovak::recorrerJSON(texto, empujados, grandes);
    std::vector<std::string> pedidos;
    // The order matters: pedir fills pedidos before the right side of || reads it. Malformed text
    // is no failure in itself, as long as both routes agree.
    if (pedir(texto, pedidos, grandes) != final || pedidos != empujados.eventos) std::abort();
  }
  return 0;
}
