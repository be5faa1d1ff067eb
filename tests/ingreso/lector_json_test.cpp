#include "ingreso/lector_json.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/api_analisis.h"
#include "ingreso/analisis_vistas.h"
#include "reporte_prueba.h"

namespace trovak {
namespace {

// Cuerpo de prueba con una hoja de cada tipo y un registro anidado.
struct Interno {
  std::string Nombre;
  std::optional<double> Valor;
};
void describir(auto& v, RegistroDe<Interno> auto& i) {
  v("nombre", i.Nombre);
  v("valor", i.Valor);
}

struct Cuerpo {
  std::string Texto;
  bool Marca = false;
  std::int64_t Entero = 0;
  double Real = 0;
  std::optional<std::int64_t> Opcional;
  Tiempo Instante;
  Interno Anidado;
  std::vector<Interno> Lista;
};
void describir(auto& v, RegistroDe<Cuerpo> auto& c) {
  v("texto", c.Texto);
  v("marca", c.Marca);
  v("entero", c.Entero);
  v("real", c.Real);
  v("opcional", c.Opcional);
  v("instante", c.Instante);
  v("anidado", c.Anidado);
  v("lista", c.Lista, Tope{3});
}

Peticion peticionJSON(std::string cuerpo, std::string tipo = "application/json") {
  Peticion p;
  p.Metodo = "POST";
  p.Ruta = "/api/v21/analizar";
  if (!tipo.empty()) p.Cabeceras.emplace_back("Content-Type", tipo);
  p.Cuerpo = std::move(cuerpo);
  return p;
}

std::string textoError(const Respuesta& r) { return nlohmann::json::parse(r.Cuerpo).at("error"); }

TEST(LeerJSONV21, RespuestasDelLector) {
  struct Caso {
    const char* nombre;
    std::string tipo;
    std::string cuerpo;
    int estado;  // 0 = se lee
    const char* error;
  };
  const std::string bien = R"({"texto":"a","entero":3})";
  const Caso casos[] = {
      {"JSON correcto", "application/json", bien, 0, nullptr},
      {"tipo con parámetros y mayúsculas", "Application/JSON; charset=UTF-8", bien, 0, nullptr},
      {"sin Content-Type", "", bien, 415, "se requiere JSON"},
      {"texto plano", "text/plain", bien, 415, "se requiere JSON"},
      {"clave duplicada", "application/json", R"({"texto":"a","texto":"b"})", 400,
       "JSON con forma o claves no permitidas"},
      {"clave con otra capitalización", "application/json", R"({"Texto":"a"})", 400,
       "JSON con forma o claves no permitidas"},
      {"clave desconocida", "application/json", R"({"texto":"a","otro":1})", 400,
       "JSON con forma o claves no permitidas"},
      {"clave duplicada en un anidado", "application/json", R"({"anidado":{"nombre":"a","nombre":"a"}})", 400,
       "JSON con forma o claves no permitidas"},
      {"lista donde va un registro", "application/json", R"({"anidado":[]})", 400,
       "JSON con forma o claves no permitidas"},
      {"objeto donde va un texto", "application/json", R"({"texto":{}})", 400,
       "JSON con forma o claves no permitidas"},
      {"instante como objeto con claves", "application/json", R"({"instante":{"a":1}})", 400,
       "JSON con forma o claves no permitidas"},
      {"cuerpo vacío", "application/json", "", 400, "JSON con forma o claves no permitidas"},
      {"sintaxis rota", "application/json", R"({"texto":"a",})", 400,
       "JSON con forma o claves no permitidas"},
      {"marca de orden de bytes", "application/json", "\xEF\xBB\xBF" + bien, 400,
       "JSON con forma o claves no permitidas"},
      {"error de forma tras un error de tipo", "application/json", R"({"entero":"x","nada":1})", 400,
       "JSON con forma o claves no permitidas"},
      {"dos documentos", "application/json", bien + bien, 400, "solo se admite un documento JSON"},
      {"documento y basura", "application/json", bien + " x", 400, "solo se admite un documento JSON"},
      {"segundo documento tras un error de tipo", "application/json", R"({"entero":"x"} {})", 400,
       "solo se admite un documento JSON"},
      {"espacio y fin de línea tras el documento", "application/json", bien + "  \r\n", 0, nullptr},
      {"texto donde va un entero", "application/json", R"({"entero":"3"})", 400, "JSON inválido"},
      {"entero escrito 1.0", "application/json", R"({"entero":1.0})", 400, "JSON inválido"},
      {"entero escrito 1e3", "application/json", R"({"entero":1e3})", 400, "JSON inválido"},
      {"entero fuera de rango", "application/json", R"({"entero":9223372036854775808})", 400,
       "JSON inválido"},
      {"entero mínimo", "application/json", R"({"entero":-9223372036854775808})", 0, nullptr},
      {"real fuera de rango", "application/json", R"({"real":1e400})", 400, "JSON inválido"},
      // Un número que no cabe en un double no corta la comprobación de forma ni la del
      // documento único: se miran antes que su tipo.
      {"real fuera de rango y clave desconocida", "application/json", R"({"real":1e999,"otra":1})", 400,
       "JSON con forma o claves no permitidas"},
      {"real fuera de rango y segundo documento", "application/json", R"({"real":-1e999} {})", 400,
       "solo se admite un documento JSON"},
      {"real fuera de rango y sintaxis rota después", "application/json", R"({"real":1e999,})", 400,
       "JSON con forma o claves no permitidas"},
      {"real fuera de rango dentro de una lista", "application/json",
       R"({"lista":[{"valor":1e999}],"lista":[]})", 400, "JSON con forma o claves no permitidas"},
      {"instante mal escrito", "application/json", R"({"instante":"2025-03-04 10:00:00Z"})", 400,
       "JSON inválido"},
      {"instante como objeto vacío", "application/json", R"({"instante":{}})", 400, "JSON inválido"},
      {"número donde va una lista", "application/json", R"({"lista":5})", 400, "JSON inválido"},
      {"lógico donde va un texto", "application/json", R"({"texto":true})", 400, "JSON inválido"},
      {"número como documento", "application/json", "5", 400, "JSON inválido"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    Cuerpo cuerpo;
    Respuesta r;
    const bool leido = leerJSONV21(r, peticionJSON(c.cuerpo, c.tipo), cuerpo, 1024);
    if (c.estado == 0) {
      EXPECT_TRUE(leido) << r.Cuerpo;
      continue;
    }
    ASSERT_FALSE(leido);
    EXPECT_EQ(r.Estado, c.estado);
    EXPECT_EQ(textoError(r), c.error);
    EXPECT_EQ(r.cabecera("Content-Type"), "application/json; charset=utf-8");
  }
}

TEST(LeerJSONV21, LimiteDeBytes) {
  const std::string cuerpo = R"({"texto":"abc"})";  // 15 bytes
  Cuerpo destino;
  Respuesta r;
  EXPECT_TRUE(leerJSONV21(r, peticionJSON(cuerpo), destino, 15));
  EXPECT_FALSE(leerJSONV21(r, peticionJSON(cuerpo), destino, 14));
  EXPECT_EQ(r.Estado, 400);
  EXPECT_EQ(textoError(r), "JSON inválido o demasiado grande");
  // Un límite negativo cuenta como 0.
  EXPECT_FALSE(leerJSONV21(r, peticionJSON(cuerpo), destino, -5));
  EXPECT_EQ(textoError(r), "JSON inválido o demasiado grande");
  // El servidor cortó un cuerpo mayor que el límite de la ruta.
  Peticion cortada = peticionJSON(cuerpo);
  cortada.CuerpoExcedido = true;
  EXPECT_FALSE(leerJSONV21(r, cortada, destino, 1024));
  EXPECT_EQ(textoError(r), "JSON inválido o demasiado grande");
  // El tipo de contenido se comprueba antes que el tamaño.
  EXPECT_FALSE(leerJSONV21(r, peticionJSON(cuerpo, "text/json"), destino, 0));
  EXPECT_EQ(r.Estado, 415);
}

TEST(LeerJSONV21, DecodificaTiposYNulos) {
  Cuerpo c;
  c.Opcional = 7;
  c.Lista.resize(2);
  const auto lectura = leerDocumentoJSONEstricto(
      R"({"texto":"ñ\u0041","marca":true,"entero":-0,"real":12,"opcional":null,)"
      R"("instante":"2025-03-04T10:00:00.5+00:00","anidado":null,"lista":[{"nombre":"x","valor":1.5},null]})",
      c);
  ASSERT_TRUE(lectura.ok()) << lectura.Texto;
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
  EXPECT_EQ(d.Instante.desfase, 3600);
}

TEST(LeerJSONV21, ListaConMaximoSigueComprobandoLoQueNoGuarda) {
  Cuerpo c;
  ASSERT_TRUE(leerDocumentoJSONEstricto(R"({"lista":[{},{},{},{},{"nombre":"e"}]})", c).ok());
  EXPECT_EQ(c.Lista.size(), 3u);
  // Un error de tipo más allá del máximo se sigue detectando.
  Cuerpo d;
  EXPECT_EQ(leerDocumentoJSONEstricto(R"({"lista":[{},{},{},{},{"nombre":5}]})", d).fallo,
            LecturaJSONEstricta::Fallo::decodificacion);
  Cuerpo e;
  EXPECT_EQ(leerDocumentoJSONEstricto(R"({"lista":[{},{},{},{},{"otra":5}]})", e).fallo,
            LecturaJSONEstricta::Fallo::forma);
}

TEST(FormaJSONV21, TextosInternos) {
  const TipoJSON& tipo = tipoJSON<Cuerpo>();
  struct C {
    const char* json;
    LecturaJSONEstricta::Fallo fallo;
    const char* texto;
  };
  const C casos[] = {
      {R"({"lista":[1,"a",null,true]})", LecturaJSONEstricta::Fallo::ninguno,
       ""},  // escalares en cualquier lugar
      {R"({"anidado":5,"instante":[]})", LecturaJSONEstricta::Fallo::forma, "array inesperado"},
      {R"({"entero":{}})", LecturaJSONEstricta::Fallo::forma, "objeto inesperado"},
      {R"({"lista":[{"nombre":"a","Nombre":"b"}]})", LecturaJSONEstricta::Fallo::forma,
       "clave inesperada o duplicada"},
      {R"({"instante":{"x":1}})", LecturaJSONEstricta::Fallo::forma, "clave inesperada o duplicada"},
      {R"({"instante":{}})", LecturaJSONEstricta::Fallo::ninguno, ""},
      {R"([])", LecturaJSONEstricta::Fallo::forma, "array inesperado"},
      {R"({} [])", LecturaJSONEstricta::Fallo::documentoExtra, "más de un documento"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.json);
    const auto r = formaJSONV21(c.json, tipo);
    EXPECT_EQ(r.fallo, c.fallo);
    EXPECT_EQ(r.Texto, c.texto);
  }
}

TEST(LeerJSONV21, CuerpoDeAnalisis) {
  const std::string informe = prueba::leerFixtura("ingreso/reporte_valido.json");
  struct Caso {
    const char* nombre;
    std::string cuerpo;
    int estado;
    const char* error;
  };
  std::string conDuplicada = informe;
  conDuplicada.replace(conDuplicada.find("\"estado\""), 8, "\"sesion\"");
  std::string conMayuscula = informe;
  conMayuscula.replace(conMayuscula.find("\"sesion\""), 8, "\"Sesion\"");
  const Caso casos[] = {
      {"informe válido", R"({"reporte":)" + informe + "}", 200, nullptr},
      {"clave repetida en el informe", R"({"reporte":)" + conDuplicada + "}", 400,
       "JSON con forma o claves no permitidas"},
      {"Sesion con mayúscula", R"({"reporte":)" + conMayuscula + "}", 400,
       "JSON con forma o claves no permitidas"},
      {"informe sin envoltorio", informe, 400, "JSON con forma o claves no permitidas"},
      {"reporte 5", R"({"reporte":5})", 400, "JSON inválido"},
      {"reporte null: informe vacío que no valida", R"({"reporte":null})", 400,
       "informe pasivo QUELMAR 2.1 inválido o fuera de límites"},
      {"dos documentos", R"({"reporte":null}{"reporte":null})", 400, "solo se admite un documento JSON"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    const Respuesta r = apiV21Analizar(peticionJSON(c.cuerpo));
    EXPECT_EQ(r.Estado, c.estado) << r.Cuerpo;
    if (c.error) {
      EXPECT_EQ(textoError(r), c.error);
    }
  }
}

}  // namespace
}  // namespace trovak
