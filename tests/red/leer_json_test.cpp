/*
 * Checks how leerJSONV2 turns a request into start parameters, or into an error response when it
 * refuses one. A table of requests goes through the same steps: the content type is judged first
 * (415), then the first document, then whatever follows it (400). On success the values land in
 * the destination; on failure the status, exact body and content type of the response are
 * compared. A second test covers key matching.
 */
#include "red/leer_json.h"

#include <gtest/gtest.h>

#include <string>

#include "red/reporte_json.h"

namespace trovak {
namespace {

// An empty tipo leaves the Content-Type header out altogether instead of sending it blank, which
// is how the "sin tipo" row is made. excedido sets only the flag; the body itself stays whole, so
// a valid short document must still be refused.
Peticion peticion(std::string tipo, std::string cuerpo, bool excedido = false) {
  Peticion p;
  p.Metodo = "POST";
  p.Ruta = "/api/v2/iniciar";
  if (!tipo.empty()) p.Cabeceras.emplace_back("Content-Type", std::move(tipo));
  p.Cuerpo = std::move(cuerpo);
  p.CuerpoExcedido = excedido;
  return p;
}

TEST(LeerJSONV2, TiposDeContenidoYDocumentos) {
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
    ParametrosV2 destino;
    Respuesta r;
    // The limit of 128 bytes is what the last row exceeds: the valid text has 35 bytes and 128
    // spaces are added, making 163. Trailing blanks are otherwise accepted, so only the length can
    // cause that refusal. Two copies joined make 70 bytes, within the limit, and so reach the
    // check for extra content.
    const bool leido = leerJSONV2(r, c.p, destino, 128);
    if (c.estado == 0) {
      EXPECT_TRUE(leido);
      EXPECT_EQ(destino.DuracionMin, 5);
      EXPECT_EQ(destino.IntervaloS, 30);
      continue;
    }
    EXPECT_FALSE(leido);
    EXPECT_EQ(r.Estado, c.estado);
    EXPECT_EQ(r.Cuerpo, "{\"error\":\"" + c.mensaje + "\"}\n");
    EXPECT_EQ(r.cabecera("Content-Type"), kTipoJSON);
  }
}

// Keys match whatever their case, and a repeated key overwrites the earlier value in document
// order: Duracion_Min sets 3, then duracion_min sets 7. The two fields that the body does not
// mention stay false.
TEST(LeerJSONV2, ClavesSinMayusculasYUltimaRepetida) {
  ParametrosV2 destino;
  Respuesta r;
  const Peticion p =
      peticion("application/json", R"({"Duracion_Min":3,"duracion_min":7,"INTERVALO_S":60,"Ruta":true})");
  ASSERT_TRUE(leerJSONV2(r, p, destino, 4096));
  EXPECT_EQ(destino, (ParametrosV2{7, 60, true, false, false}));
}

}  // namespace
}  // namespace trovak
