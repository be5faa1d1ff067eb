/*
 * Checks how TryParse turns an argument list into options or an empty result, using a real
 * temporary directory because the outcome depends on what exists on disk. One test reads back the
 * fields of two valid lines; the other runs a table of malformed lines through the same call and
 * expects no value. Both take their paths from the fixture.
 */
#include "opciones.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace trovak::browser22 {
namespace {

class TryParseTest : public ::testing::Test {
 protected:
  // The process id keeps concurrent runs apart. The directory and the file exist to be refused as
  // profiles, while `perfil` is never created, because an existing path is rejected.
  void SetUp() override {
    base_ = fs::temp_directory_path() / ("trovak-opciones-" + std::to_string(::getpid()));
    fs::create_directories(base_ / "existente");
    std::ofstream(base_ / "archivo") << "x";
  }
  void TearDown() override { fs::remove_all(base_); }
  std::string ruta(const std::string& r) const { return (base_ / r).string(); }
  fs::path base_;
};

TEST_F(TryParseTest, AceptaLasFormasValidas) {
  const std::string nuevo = ruta("perfil");
  const auto sinSesion = TryParse({"--enlace", "cable", "--profile", nuevo});
  // The fields are read through the optional, so an empty result has to end the test here.
  ASSERT_TRUE(sinSesion);
  EXPECT_FALSE(sinSesion->Session);
  EXPECT_EQ(sinSesion->Link, "cable");
  EXPECT_EQ(sinSesion->Profile, nuevo);

  // En cualquier orden; la ruta queda normalizada y sin separador final.
  const auto todo = TryParse(
      {"--profile", ruta("x/../perfil/"), "--sesion", "0123456789abcdef01234567", "--enlace", "desconocido"});
  ASSERT_TRUE(todo);
  EXPECT_EQ(todo->Session, "0123456789abcdef01234567");
  EXPECT_EQ(todo->Profile, nuevo);
}

TEST_F(TryParseTest, RechazaLasLineasMalFormadas) {
  const std::string nuevo = ruta("perfil");
  struct Caso {
    const char* nombre;
    std::vector<std::string> args;
  };
  // The count alone cannot decide: eight arguments are even in number, and the repeated name gives
  // six, as many as a full valid line. The session is tried at 23 and 25 digits around the
  // accepted 24. The trailing slash in `existente/` must not hide that the directory exists.
  const Caso casos[] = {
      {"vacía", {}},
      {"número impar", {"--enlace", "cable", "--profile"}},
      {"séptimo argumento",
       {"--sesion", "0123456789abcdef01234567", "--enlace", "cable", "--profile", nuevo, "--x"}},
      {"ocho argumentos",
       {"--sesion", "0123456789abcdef01234567", "--enlace", "cable", "--profile", nuevo, "--x", "y"}},
      {"sin enlace", {"--profile", nuevo}},
      {"sin perfil", {"--enlace", "cable"}},
      {"nombre desconocido", {"--enlace", "cable", "--perfil", nuevo}},
      {"nombre con un guion", {"-enlace", "cable", "--profile", nuevo}},
      {"nombre repetido", {"--enlace", "cable", "--enlace", "wifi", "--profile", nuevo}},
      {"sesión en mayúsculas",
       {"--sesion", "0123456789ABCDEF01234567", "--enlace", "cable", "--profile", nuevo}},
      {"sesión de 23", {"--sesion", "0123456789abcdef0123456", "--enlace", "cable", "--profile", nuevo}},
      {"sesión de 25", {"--sesion", "0123456789abcdef012345678", "--enlace", "cable", "--profile", nuevo}},
      {"sesión no hexadecimal",
       {"--sesion", "0123456789abcdef0123456g", "--enlace", "cable", "--profile", nuevo}},
      {"enlace en mayúsculas", {"--enlace", "WIFI", "--profile", nuevo}},
      {"enlace desconocido", {"--enlace", "fibra", "--profile", nuevo}},
      {"perfil relativo", {"--enlace", "cable", "--profile", "perfil"}},
      {"perfil vacío", {"--enlace", "cable", "--profile", ""}},
      {"perfil existente", {"--enlace", "cable", "--profile", ruta("existente")}},
      {"perfil existente con barra", {"--enlace", "cable", "--profile", ruta("existente/")}},
      {"perfil que es un archivo", {"--enlace", "cable", "--profile", ruta("archivo")}},
      {"la raíz", {"--enlace", "cable", "--profile", "/"}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    // EXPECT rather than ASSERT, so one wrongly accepted line does not keep the remaining cases
    // from running.
    EXPECT_FALSE(TryParse(c.args).has_value());
  }
}

}  // namespace
}  // namespace trovak::browser22
