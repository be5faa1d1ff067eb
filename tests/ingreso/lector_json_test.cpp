/*
 * Exercises the strict JSON reader on Cuerpo, a record with one field of each kind. The first two
 * tests decode whole documents and look at the stored values or the error code. The last one calls
 * formaJSONV21, which checks a text against the type description without filling a record, and so
 * accepts scalars that decoding would refuse.
 */
#include "ingreso/lector_json.h"

#include <gtest/gtest.h>

#include <optional>

#include "cuerpo_prueba.h"

namespace trovak {
namespace {

using prueba::Cuerpo;

TEST(LeerJSONV21, DecodificaTiposYNulos) {
  Cuerpo c;
  // Given a value beforehand so that the null in the document can be seen to clear it.
  c.Opcional = 7;
  c.Lista.resize(2);
  const auto lectura = leerDocumentoJSONEstricto(
      R"({"texto":"ñ\u0041","marca":true,"entero":-0,"real":12,"opcional":null,)"
      R"("instante":"2025-03-04T10:00:00.5+00:00","anidado":null,"lista":[{"nombre":"x","valor":1.5},null]})",
      c);
  ASSERT_TRUE(lectura.ok()) << lectura.error().Texto;
  EXPECT_EQ(c.Texto, "ñA");
  EXPECT_TRUE(c.Marca);
  EXPECT_EQ(c.Entero, 0);
  EXPECT_EQ(c.Real, 12);
  EXPECT_FALSE(c.Opcional.has_value());
  EXPECT_EQ(formatearUTC(c.Instante), "2025-03-04T10:00:00.5Z");
  EXPECT_EQ(c.Instante.desfase, 0);
  EXPECT_EQ(c.Anidado.Nombre, "");
  ASSERT_EQ(c.Lista.size(), 2u);
  EXPECT_EQ(c.Lista[0].Nombre, "x");
  EXPECT_EQ(c.Lista[0].Valor, 1.5);
  EXPECT_EQ(c.Lista[1].Nombre, "");  // null en una lista de registros: registro vacío

  // Una lista nula queda vacía; el desfase leído se conserva para la regla de fechas.
  Cuerpo d;
  ASSERT_TRUE(leerDocumentoJSONEstricto(R"({"lista":null,"instante":"2025-03-04T11:00:00+01:00"})", d).ok());
  EXPECT_TRUE(d.Lista.empty());
  // The offset is kept in seconds: +01:00 is 3600.
  EXPECT_EQ(d.Instante.desfase, 3600);
}

TEST(LeerJSONV21, ListaConMaximoSigueComprobandoLoQueNoGuarda) {
  Cuerpo c;
  // Five elements arrive and the description of Cuerpo caps the list at three, so the last two are
  // read but not stored.
  ASSERT_TRUE(leerDocumentoJSONEstricto(R"({"lista":[{},{},{},{},{"nombre":"e"}]})", c).ok());
  EXPECT_EQ(c.Lista.size(), 3u);
  // Un error de tipo más allá del máximo se sigue detectando.
  Cuerpo d;
  // A wrong type gives noAdmitido, while the unknown key in the next case gives invalido.
  EXPECT_EQ(leerDocumentoJSONEstricto(R"({"lista":[{},{},{},{},{"nombre":5}]})", d).error().Codigo,
            CodigoError::noAdmitido);
  Cuerpo e;
  EXPECT_EQ(leerDocumentoJSONEstricto(R"({"lista":[{},{},{},{},{"otra":5}]})", e).error().Codigo,
            CodigoError::invalido);
}

TEST(FormaJSONV21, TextosInternos) {
  const TipoJSON& tipo = tipoJSON<Cuerpo>();
  struct C {
    const char* json;
    std::optional<CodigoError> fallo;  // sin valor: la forma vale
    const char* texto;
  };
  // Key names are compared without regard to case for duplicates or refused outright, so "nombre"
  // with "Nombre" fails; an empty object passes where a date is expected because it has no key to
  // refuse.
  const C casos[] = {
      {R"({"lista":[1,"a",null,true]})", std::nullopt, ""},  // escalares en cualquier lugar
      {R"({"anidado":5,"instante":[]})", CodigoError::invalido, "array inesperado"},
      {R"({"entero":{}})", CodigoError::invalido, "objeto inesperado"},
      {R"({"lista":[{"nombre":"a","Nombre":"b"}]})", CodigoError::invalido, "clave inesperada o duplicada"},
      {R"({"instante":{"x":1}})", CodigoError::invalido, "clave inesperada o duplicada"},
      {R"({"instante":{}})", std::nullopt, ""},
      {R"([])", CodigoError::invalido, "array inesperado"},
      {R"({} [])", CodigoError::sobrante, "más de un documento"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.json);
    const auto r = formaJSONV21(c.json, tipo);
    ASSERT_EQ(r.ok(), !c.fallo.has_value());
    // Stops here for accepted forms, which have no error to read.
    if (r.ok()) continue;
    EXPECT_EQ(r.error().Codigo, *c.fallo);
    EXPECT_EQ(r.error().Texto, c.texto);
  }
}

}  // namespace
}  // namespace trovak
