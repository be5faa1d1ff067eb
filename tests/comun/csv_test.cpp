#include "comun/csv.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trovak {
namespace {

using Lineas = std::vector<std::vector<std::string>>;

// Lee todo el texto; devuelve las líneas leídas y el resultado que terminó la lectura.
LecturaCSV leerTodo(std::string_view texto, Lineas& lineas) {
  LectorCSV lector(texto);
  std::vector<std::string> celdas;
  for (;;) {
    const LecturaCSV r = lector.leer(celdas);
    if (r != LecturaCSV::linea) return r;
    lineas.push_back(celdas);
  }
}

TEST(LectorCSV, FormasAdmitidasYRechazadas) {
  struct Caso {
    const char* nombre;
    std::string texto;
    LecturaCSV final;
    Lineas lineas;  // líneas leídas antes del final
  };
  const Caso casos[] = {
      {"LF", "a,b\n1,2\n", LecturaCSV::fin, {{"a", "b"}, {"1", "2"}}},
      {"CR LF y sin fin de línea al final", "a,b\r\n1,2", LecturaCSV::fin, {{"a", "b"}, {"1", "2"}}},
      {"líneas vacías ignoradas", "\n\na,b\r\n\r\n\n1,2\n\n", LecturaCSV::fin, {{"a", "b"}, {"1", "2"}}},
      {"CR suelto al final", "a,b\r", LecturaCSV::fin, {{"a", "b"}}},
      {"celdas sin recortar", " a , b\n", LecturaCSV::fin, {{" a ", " b"}}},
      {"celdas vacías", ",\n,x\n", LecturaCSV::fin, {{"", ""}, {"", "x"}}},
      {"una línea de espacios no está vacía", "a\n \n", LecturaCSV::fin, {{"a"}, {" "}}},
      {"comillas, coma y comilla doblada", "\"a,b\",\"c\"\"d\"\n", LecturaCSV::fin, {{"a,b", "c\"d"}}},
      {"comillas vacías", "\"\",x\n", LecturaCSV::fin, {{"", "x"}}},
      {"campo entrecomillado en varias líneas", "\"a\r\nb\",c\n", LecturaCSV::fin, {{"a\nb", "c"}}},
      {"comilla suelta en campo sin comillas", "a,b\"c\n", LecturaCSV::comillas, {}},
      {"texto tras la comilla de cierre", "\"a\"b,c\n", LecturaCSV::comillas, {}},
      {"comilla sin cerrar", "a,b\n\"x,y\n", LecturaCSV::comillas, {{"a", "b"}}},
      {"espacio antes de la comilla", "a, \"b\"\n", LecturaCSV::comillas, {}},
      {"campos de más", "a,b\n1,2,3\n", LecturaCSV::camposDistintos, {{"a", "b"}}},
      {"campos de menos", "a,b\n1\n", LecturaCSV::camposDistintos, {{"a", "b"}}},
      {"vacío", "", LecturaCSV::fin, {}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    Lineas lineas;
    EXPECT_EQ(leerTodo(c.texto, lineas), c.final);
    EXPECT_EQ(lineas, c.lineas);
  }
}

// Una línea con millones de comas se deja de leer en el primer campo de más: ni la cabecera
// (por su máximo) ni una fila (por los campos de la cabecera) reservan una celda por coma.
TEST(LectorCSV, LaLineaSeCortaEnElPrimerCampoDeMas) {
  const std::string comas(1'000'000, ',');
  struct Caso {
    const char* nombre;
    std::string texto;
    std::size_t maxCampos;
    LecturaCSV final;
    std::size_t celdasAlFallar;
  };
  const Caso casos[] = {
      {"cabecera de comas", comas + "\n", 256, LecturaCSV::demasiadosCampos, 256},
      {"cabecera justo en el máximo", "a,b,c\n", 3, LecturaCSV::fin, 0},
      {"cabecera uno por encima", "a,b,c,d\n", 3, LecturaCSV::demasiadosCampos, 3},
      {"fila de comas", "a,b\n" + comas + "\n", 256, LecturaCSV::camposDistintos, 2},
      // El campo de más decide antes que la comilla suelta que viene detrás.
      {"campo de más antes de una comilla suelta", "a,b\n1,2,3,x\"y\n", 256, LecturaCSV::camposDistintos, 2},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    LectorCSV lector(c.texto, 0, c.maxCampos);
    std::vector<std::string> celdas;
    LecturaCSV r;
    while ((r = lector.leer(celdas)) == LecturaCSV::linea) {
    }
    EXPECT_EQ(r, c.final);
    if (r != LecturaCSV::fin) {
      EXPECT_EQ(celdas.size(), c.celdasAlFallar);
    }
  }
}

TEST(LectorCSV, NumeroDeCamposFijoYErrorPersistente) {
  LectorCSV lector("a,b\nc,d,e\n", 3);
  std::vector<std::string> celdas;
  EXPECT_EQ(lector.leer(celdas), LecturaCSV::camposDistintos);
  EXPECT_EQ(lector.leer(celdas), LecturaCSV::camposDistintos);
}

}  // namespace
}  // namespace trovak
