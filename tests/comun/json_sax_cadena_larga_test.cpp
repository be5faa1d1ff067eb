// Cadenas largas del recorrido JSON (se reservan de una vez antes de leerlas): el
// contenido sin escapes debe ser el mismo que con cadenas cortas, y una cadena sin cerrar
// sigue siendo un error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comun/json_sax.h"

namespace trovak {
namespace {

// Guarda las cadenas y claves que recibe.
class Cadenas final : public ManejadorJSON {
 public:
  std::vector<std::string> vistas;
  bool nulo() override { return true; }
  bool logico(bool) override { return true; }
  bool numero(const NumeroJSON&) override { return true; }
  bool cadena(std::string& s) override {
    vistas.push_back(std::move(s));
    return true;
  }
  bool abrirObjeto() override { return true; }
  bool clave(std::string& k) override {
    vistas.push_back(std::move(k));
    return true;
  }
  bool cerrarObjeto() override { return true; }
  bool abrirLista() override { return true; }
  bool cerrarLista() override { return true; }
};

TEST(RecorrerJSONCadenaLarga, ContenidoConEscapes) {
  // Comillas escapadas, barras invertidas justo antes de la comilla final, escapes \u y
  // UTF-8 en una cadena de decenas de KiB, seguida de otra corta.
  std::string crudo, esperado;
  for (int i = 0; i < 3000; ++i) {
    crudo += "a\\\"b\\\\c\\n\\u00f1\xC3\xA9,";
    esperado += "a\"b\\c\n\xC3\xB1\xC3\xA9,";
  }
  crudo += "\\\\\\\\";
  esperado += "\\\\";
  const std::string texto = "{\"csv\":\"" + crudo + "\",\"x\":\"corta\"}";
  Cadenas c;
  ASSERT_EQ(recorrerJSON(texto, c), RecorridoJSON::completo);
  ASSERT_EQ(c.vistas.size(), 4u);
  EXPECT_EQ(c.vistas[1], esperado);
  EXPECT_EQ(c.vistas[3], "corta");
}

TEST(RecorrerJSONCadenaLarga, SinCerrarEsError) {
  for (const std::string& resto :
       {std::string(10000, 'x'), std::string(10000, 'x') + "\\\"", std::string(10000, 'x') + "\\"}) {
    Cadenas c;
    EXPECT_EQ(recorrerJSON("[\"" + resto, c), RecorridoJSON::sintaxis);
  }
}

}  // namespace
}  // namespace trovak
