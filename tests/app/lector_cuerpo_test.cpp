/*
 * Pins down how two JSON body readers accept or refuse a request, and the exact error a client
 * receives. leerCuerpoRed is the lenient one: it ignores the case of keys and lets the last
 * duplicate win. leerCuerpoEstricto refuses both and ranks its errors, so a body with several
 * faults must give one particular message. Each table builds a request, reads it into a fresh
 * target and turns a failure into a response with errorJSON. The final test sends whole reports
 * through the analysis route, where a body that reads well can still fail validation.
 */
#include "app/lector_cuerpo.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "../apoyo/rutas_analisis.h"
#include "../ingreso/cuerpo_prueba.h"
#include "../ingreso/reporte_prueba.h"
#include "red/reporte.h"

namespace trovak {
namespace {

using prueba::Cuerpo;

// An empty tipo leaves the header out altogether, which is how the missing Content-Type case is
// made. excedido sets the mark for a body that the server cut short, even though the text here is
// complete.
Peticion peticion(std::string tipo, std::string cuerpo, bool excedido = false) {
  Peticion p;
  p.Metodo = "POST";
  p.Ruta = "/api/v2/iniciar";
  if (!tipo.empty()) p.Cabeceras.emplace_back("Content-Type", std::move(tipo));
  p.Cuerpo = std::move(cuerpo);
  p.CuerpoExcedido = excedido;
  return p;
}

TEST(LeerCuerpoRed, TiposDeContenidoYDocumentos) {
  // 35 bytes long, so even two copies (70 bytes) fit the 128-byte limit used below and are refused
  // for being two documents, not for their size. With 128 extra spaces it reaches 163 bytes and
  // fails on size.
  const std::string bueno = R"({"duracion_min":5,"intervalo_s":30})";
  struct Caso {
    std::string nombre;
    Peticion p;
    int estado;           // 0 = leído
    std::string mensaje;  // texto del error
  };
  const Caso casos[] = {
      {"json", peticion("application/json", bueno), 0, ""},
      {"mayúsculas y charset", peticion("APPLICATION/JSON; Charset=UTF-8", bueno), 0, ""},
      {"espacios finales", peticion("application/json", bueno + " \r\n\t\n"), 0, ""},
      {"texto plano", peticion("text/plain", bueno), 415, "se requiere JSON"},
      {"sin tipo", peticion("", bueno), 415, "se requiere JSON"},
      {"sin JSON no se mira el cuerpo", peticion("text/plain", "{"), 415, "se requiere JSON"},
      {"dos objetos", peticion("application/json", bueno + bueno), 400, "solo se admite un documento JSON"},
      {"objeto y basura", peticion("application/json", bueno + " x"), 400,
       "solo se admite un documento JSON"},
      {"objeto y número", peticion("application/json", bueno + " 1"), 400,
       "solo se admite un documento JSON"},
      {"clave no declarada", peticion("application/json", R"({"duracion_min":5,"extra":1})"), 400,
       "JSON inválido o demasiado grande"},
      // El error del primer documento va antes que el contenido sobrante.
      {"clave no declarada y sobrante", peticion("application/json", R"({"extra":1}{})"), 400,
       "JSON inválido o demasiado grande"},
      {"tipo equivocado", peticion("application/json", R"({"ruta":"si"})"), 400,
       "JSON inválido o demasiado grande"},
      {"entero con fracción", peticion("application/json", R"({"duracion_min":5.5})"), 400,
       "JSON inválido o demasiado grande"},
      {"sintaxis", peticion("application/json", R"({"duracion_min":5,)"), 400,
       "JSON inválido o demasiado grande"},
      {"cuerpo vacío", peticion("application/json", ""), 400, "JSON inválido o demasiado grande"},
      {"solo espacios", peticion("application/json", "  \n"), 400, "JSON inválido o demasiado grande"},
      {"lista", peticion("application/json", "[]"), 400, "JSON inválido o demasiado grande"},
      {"excedido por el servidor", peticion("application/json", bueno, true), 400,
       "JSON inválido o demasiado grande"},
      {"más largo que el límite", peticion("application/json", bueno + std::string(128, ' ')), 400,
       "JSON inválido o demasiado grande"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    // A new target for each case, so values read by an earlier one cannot make a later check pass.
    ParametrosV2 destino;
    // The 415 rows show that the content type is judged first: a text/plain body holding just an
    // open brace gets the same answer as a good one.
    const Resultado<> leido = leerCuerpoRed(c.p, destino, 128);
    if (c.estado == 0) {
      EXPECT_TRUE(leido);
      EXPECT_EQ(destino.DuracionMin, 5);
      EXPECT_EQ(destino.IntervaloS, 30);
      continue;
    }
    ASSERT_FALSE(leido);
    const Respuesta r = errorJSON(leido.error());
    EXPECT_EQ(r.Estado, c.estado);
    // Compares the whole body, including the final line break, so a change in spacing or key order
    // in errorJSON shows up here.
    EXPECT_EQ(r.Cuerpo, "{\"error\":\"" + c.mensaje + "\"}\n");
    EXPECT_EQ(r.cabecera("Content-Type"), kTipoJSON);
  }
}

// Duracion_Min and duracion_min name the same field: 3 is stored first and 7 replaces it. The two
// flags that the body leaves out stay false.
TEST(LeerCuerpoRed, ClavesSinMayusculasYUltimaRepetida) {
  ParametrosV2 destino;
  const Peticion p =
      peticion("application/json", R"({"Duracion_Min":3,"duracion_min":7,"INTERVALO_S":60,"Ruta":true})");
  ASSERT_TRUE(leerCuerpoRed(p, destino, 4096));
  EXPECT_EQ(destino, (ParametrosV2{7, 60, true, false, false}));
}

// The type comes second and has a default, unlike in peticion, so most calls pass just the body.
// An empty type again means no header.
Peticion peticionJSON(std::string cuerpo, std::string tipo = "application/json") {
  Peticion p;
  p.Metodo = "POST";
  p.Ruta = "/api/v21/analizar";
  if (!tipo.empty()) p.Cabeceras.emplace_back("Content-Type", tipo);
  p.Cuerpo = std::move(cuerpo);
  return p;
}

// Also checks the form of the response: parse throws if the body is not JSON and at throws if
// there is no error key, and either one fails the test.
std::string textoError(const Respuesta& r) { return nlohmann::json::parse(r.Cuerpo).at("error"); }

// Three messages in a fixed order of priority. Forbidden shape or keys come first, then a second
// document, and wrong value types last. For example, {"entero":"x","nada":1} has a type error
// before an unknown key, yet the key decides the message; {"entero":"x"} {} reports the second
// document. A reader that stopped at the first type error would break these rows.
TEST(LeerCuerpoEstricto, RespuestasDelLector) {
  struct Caso {
    const char* nombre;
    std::string tipo;
    std::string cuerpo;
    int estado;  // 0 = se lee
    const char* error;
  };
  const std::string bien = R"({"texto":"a","entero":3})";
  // The line between shape and type is fine: a list where a record goes is a shape error, while a
  // number where a list goes is a type error. An instant given as an object with keys fails on
  // shape, but an empty object fails on type. For integers, 9223372036854775808 is one past the
  // 64-bit maximum, while its negative is the minimum and is read.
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
    // The 1024-byte limit is well above these bodies, so size plays no part in the results of this
    // table.
    const Resultado<> leido = leerCuerpoEstricto(peticionJSON(c.cuerpo, c.tipo), cuerpo, 1024);
    if (c.estado == 0) {
      // The error text is evaluated just when the check fails, since the macro does not run the
      // streamed part on success; error() is therefore not called on a good result.
      EXPECT_TRUE(leido) << leido.error().Texto;
      continue;
    }
    ASSERT_FALSE(leido);
    const Respuesta r = errorJSON(leido.error());
    EXPECT_EQ(r.Estado, c.estado);
    // Compares the decoded message instead of raw bytes, so accents and escapes in the JSON text
    // do not affect the check.
    EXPECT_EQ(textoError(r), c.error);
    EXPECT_EQ(r.cabecera("Content-Type"), "application/json; charset=utf-8");
  }
}

TEST(LeerCuerpoEstricto, LimiteDeBytes) {
  // The limit is inclusive: with these 15 bytes a limit of 15 reads the body and 14 refuses it.
  const std::string cuerpo = R"({"texto":"abc"})";  // 15 bytes
  Cuerpo destino;
  // La respuesta que da la lectura: 200 si se leyó.
  const auto leer = [&destino](const Peticion& p, std::int64_t limite) {
    const Resultado<> leido = leerCuerpoEstricto(p, destino, limite);
    // A default response has status 200, which lets the checks below compare one number for
    // success and failure alike.
    return leido ? Respuesta{} : errorJSON(leido.error());
  };
  EXPECT_EQ(leer(peticionJSON(cuerpo), 15).Estado, 200);
  Respuesta r = leer(peticionJSON(cuerpo), 14);
  EXPECT_EQ(r.Estado, 400);
  EXPECT_EQ(textoError(r), "JSON inválido o demasiado grande");
  // Un límite negativo cuenta como 0.
  r = leer(peticionJSON(cuerpo), -5);
  EXPECT_EQ(r.Estado, 400);
  EXPECT_EQ(textoError(r), "JSON inválido o demasiado grande");
  // El servidor cortó un cuerpo mayor que el límite de la ruta.
  Peticion cortada = peticionJSON(cuerpo);
  // The text still fits in 1024 bytes, so the mark alone must be enough to refuse it; comparing
  // the length would let a truncated body through.
  cortada.CuerpoExcedido = true;
  r = leer(cortada, 1024);
  EXPECT_EQ(r.Estado, 400);
  EXPECT_EQ(textoError(r), "JSON inválido o demasiado grande");
  // El tipo de contenido se comprueba antes que el tamaño.
  EXPECT_EQ(leer(peticionJSON(cuerpo, "text/json"), 0).Estado, 415);
}

// Starts from a valid report and damages one key at a time, so each refusal comes from that single
// change.
TEST(LeerCuerpoEstricto, CuerpoDeAnalisis) {
  const std::string informe = prueba::leerFixtura("ingreso/reporte_valido.json");
  struct Caso {
    const char* nombre;
    std::string cuerpo;
    int estado;
    const char* error;
  };
  std::string conDuplicada = informe;
  // Both names take 8 characters with their quotes, so the key is swapped in place and the report
  // ends up with sesion twice. If the key were not in the fixture, replace would throw on npos
  // instead of leaving the report intact.
  conDuplicada.replace(conDuplicada.find("\"estado\""), 8, "\"sesion\"");
  std::string conMayuscula = informe;
  // Changes just the capital letter: the strict reader must take Sesion for an unknown key, where
  // the lenient one would accept it.
  conMayuscula.replace(conMayuscula.find("\"sesion\""), 8, "\"Sesion\"");
  // A null report gets past the reader and is stopped by validation, hence its different message;
  // 5 is already refused as a wrong type.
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
    const Respuesta r = prueba::atenderAnalisis("/api/v21/analizar", peticionJSON(c.cuerpo));
    EXPECT_EQ(r.Estado, c.estado) << r.Cuerpo;
    // The accepted case has no error text to compare, and its body must not go through textoError,
    // which would throw without an error key.
    if (c.error) {
      EXPECT_EQ(textoError(r), c.error);
    }
  }
}

}  // namespace
}  // namespace trovak
