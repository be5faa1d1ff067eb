/*
 * Checks how instance records are written and read as JSON, and how a running instance is probed
 * over HTTP. The first two tests are pure text: encode, decode, and a table of inputs that must be
 * accepted or ignored. The Sonda tests start a real local server whose handler answers from
 * variables of the test body, so changing a variable before a probe changes the next answer. The
 * last two tests use a port with no listener and one that is listened on without being served, to
 * bound how long a probe may take.
 */
#include "app/instancia.h"

#include <gtest/gtest.h>

#include "app/servidor_http.h"
#include "trovak/configuracion.h"

namespace trovak {
namespace {

// 36 characters with mixed-case hexadecimal digits; the cases that cut or lengthen it depend on
// that length.
const std::string kToken = "0123456789abcdef0123456789ABCDEF0123";

TEST(Instancia, CodificacionCompactaSinFinDeLinea) {
  EXPECT_EQ(codificarInstancia({8080, kToken, 42}),
            "{\"puerto\":8080,\"token\":\"0123456789abcdef0123456789ABCDEF0123\",\"pid\":42}");
  // 65535 is the highest port accepted; the table below refuses 65536.
  const auto leida = decodificarInstancia(codificarInstancia({65535, kToken, 7}));
  ASSERT_TRUE(leida);
  EXPECT_EQ(leida->Puerto, 65535);
  EXPECT_EQ(leida->Token, kToken);
  EXPECT_EQ(leida->Pid, 7);
}

TEST(Instancia, ArchivosNoValidosSeIgnoran) {
  // Joins raw JSON fragments, so a case can pass values that a serializer would not produce, such
  // as 80.0, 8e1 or a missing quote.
  const auto con = [](const std::string& puerto, const std::string& token, const std::string& resto = "") {
    return "{\"puerto\":" + puerto + ",\"token\":" + token + resto + "}";
  };
  const std::string t = "\"" + kToken + "\"";
  std::string relleno = "{\"puerto\":1,\"token\":" + t + ",\"x\":\"";
  // Pads to exactly 4096 bytes: the 2 subtracted are the closing quote and brace. The next case
  // adds one space, so only the size separates the accepted record from the refused one.
  relleno += std::string(4096 - relleno.size() - 2, 'a') + "\"}";
  ASSERT_EQ(relleno.size(), 4096u);
  struct Caso {
    const char* nombre;
    std::string bytes;
    bool valido;
  };
  const Caso casos[] = {
      {"normal", con("1", t), true},
      {"4096 bytes", relleno, true},
      {"4097 bytes", relleno + " ", false},
      {"claves desconocidas y pid ausente", con("2", t, ",\"otra\":[1,2],\"pid\":null"), true},
      {"clave en mayúsculas", "{\"PUERTO\":3,\"Token\":" + t + "}", true},
      {"puerto 0", con("0", t), false},
      {"puerto 65536", con("65536", t), false},
      {"puerto negativo", con("-1", t), false},
      {"puerto con fracción", con("80.0", t), false},
      {"puerto con exponente", con("8e1", t), false},
      {"puerto en texto", con("\"80\"", t), false},
      {"puerto ausente", "{\"token\":" + t + "}", false},
      {"token de 35", con("80", "\"" + kToken.substr(1) + "\""), false},
      {"token de 37", con("80", "\"" + kToken + "a\""), false},
      {"token no hexadecimal", con("80", "\"" + kToken.substr(1) + "g\""), false},
      {"token numérico", con("80", "12"), false},
      {"pid no entero", con("80", t, ",\"pid\":1.5"), false},
      {"JSON roto", con("80", t).substr(5), false},
      {"datos tras el JSON", con("80", t) + "x", false},
      {"lista", "[" + con("80", t) + "]", false},
      {"vacío", "", false},
      {"null", "null", false},
      {"marca de orden de bytes", "\xEF\xBB\xBF" + con("80", t), true},
      {"clave desconocida con valores anidados", con("80", t, R"(,"otra":{"a":[{"b":null},"}"],"c":{}})"),
       true},
      {"clave desconocida con JSON roto", con("80", t, R"(,"otra":[1,})"), false},
      {"puerto repetido: gana el último", con("0", t, ",\"Puerto\":80"), true},
  };
  // A refused record gives an empty optional whatever the cause, so the table checks acceptance
  // alone and not a reason.
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    EXPECT_EQ(decodificarInstancia(c.bytes).has_value(), c.valido);
  }
}

// Un servidor local que contesta /api/hola como quiera la prueba.
class Sonda : public ::testing::Test {
 protected:
  // Listens on port 0 so the system picks a free port, which keeps tests from colliding. Callers
  // read the real number from servidor->puerto().
  void arrancar(Manejador m) {
    auto escucha = ServidorHTTP::escuchar(0);
    ASSERT_TRUE(escucha) << (escucha ? "" : escucha.error().Texto);
    servidor = std::move(escucha).valor();
    servidor->servir(Servicio{[](const Peticion&) { return std::size_t{0}; }, std::move(m)}, nullptr);
  }
  std::unique_ptr<ServidorHTTP> servidor;
};

TEST_F(Sonda, SoloElTextoExactoConEstado200CuentaComoInstancia) {
  Peticion recibida;
  struct Caso {
    const char* nombre;
    int estado;
    std::string cuerpo;
    bool viva;
  };
  const Caso casos[] = {
      {"texto exacto", 200, std::string(config::textoHola), true},
      {"texto con fin de línea", 200, std::string(config::textoHola) + "\n", false},
      {"texto largo", 200, std::string(config::textoHola) + std::string(5000, 'x'), false},
      {"texto corto", 200, std::string(config::textoHola).substr(1), false},
      {"otro estado", 403, std::string(config::textoHola), false},
  };
  std::size_t indice = 0;
  // Captures by reference: the handler reads indice when the request arrives, so it answers with
  // the row the loop is on. It stores the request before building the answer, and the checks after
  // the probe look at that copy.
  arrancar([&](const Peticion& p) {
    recibida = p;
    Respuesta r;
    r.Estado = casos[indice].estado;
    r.Cuerpo = casos[indice].cuerpo;
    return r;
  });
  // Uses the outer indice instead of a loop-local one because the handler shares it.
  for (indice = 0; indice < std::size(casos); ++indice) {
    SCOPED_TRACE(casos[indice].nombre);
    EXPECT_EQ(sondearInstancia(servidor->puerto(), kToken), casos[indice].viva);
    EXPECT_EQ(recibida.Metodo, "GET");
    EXPECT_EQ(recibida.Ruta, "/api/hola");
    EXPECT_EQ(recibida.cabecera("X-Token"), kToken);
    EXPECT_EQ(recibida.cabecera("Host"), "127.0.0.1:" + std::to_string(servidor->puerto()));
  }
}

TEST_F(Sonda, ElCodigoDeLaInstanciaSoloSiEsUnObjetoConSuTexto) {
  // 32 characters; the short-code case drops one and must yield nullopt, as must a number or a
  // list in place of the object.
  const std::string codigo = "0123456789abcdef0123456789abcdef";
  struct Caso {
    const char* nombre;
    int estado;
    std::string cuerpo;
    std::optional<std::string> esperado;
  };
  const Caso casos[] = {
      {"respuesta de la instancia", 200, R"({"codigo":")" + codigo + R"("})", codigo},
      {"con otra clave", 200, R"({"otra":[1],"codigo":")" + codigo + R"("})", codigo},
      {"código corto", 200, R"({"codigo":")" + codigo.substr(1) + R"("})", std::nullopt},
      {"código numérico", 200, R"({"codigo":12})", std::nullopt},
      {"sin código", 200, R"({})", std::nullopt},
      {"lista", 200, R"([")" + codigo + R"("])", std::nullopt},
      {"otro estado", 403, R"({"codigo":")" + codigo + R"("})", std::nullopt},
  };
  Respuesta respuesta;
  arrancar([&](const Peticion&) { return respuesta; });
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    respuesta.Estado = c.estado;
    respuesta.Cuerpo = c.cuerpo;
    EXPECT_EQ(pedirCodigo(servidor->puerto(), kToken), c.esperado);
  }
}

// /otra gives the exact greeting with the default status 200, so a client that followed the
// redirect would return true and raise the count to 2.
TEST_F(Sonda, UnaRedireccionNoSeSigue) {
  int peticiones = 0;
  arrancar([&](const Peticion& p) {
    ++peticiones;
    Respuesta r;
    if (p.Ruta == "/api/hola") {
      r.Estado = 302;
      r.fijarCabecera("Location", "/otra");
    } else {
      r.Cuerpo = config::textoHola;
    }
    return r;
  });
  EXPECT_FALSE(sondearInstancia(servidor->puerto(), kToken));
  EXPECT_EQ(peticiones, 1);
}

TEST(SondaSinServidor, UnPuertoCerradoFallaEnseguida) {
  auto escucha = ServidorHTTP::escuchar(0);
  ASSERT_TRUE(escucha);
  auto s = std::move(escucha).valor();
  // The port is read before the server is destroyed; having just been assigned by the system, it
  // was free a moment earlier.
  const int puerto = s->puerto();
  s.reset();  // nadie escucha ya
  const auto inicio = std::chrono::steady_clock::now();
  EXPECT_FALSE(sondearInstancia(puerto, kToken));
  // Staying under 1.5 s shows that a refused connection is reported at once instead of using up
  // the wait measured in the next test.
  EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::milliseconds(1500));
}

TEST(SondaSinServidor, UnServidorMudoSeAbandonaAl1Coma5Segundos) {
  auto escucha = ServidorHTTP::escuchar(0);
  ASSERT_TRUE(escucha);  // escucha pero nunca acepta: la conexión queda sin respuesta
  const auto inicio = std::chrono::steady_clock::now();
  EXPECT_FALSE(sondearInstancia(escucha.valor()->puerto(), kToken));
  const auto duracion = std::chrono::steady_clock::now() - inicio;
  // The lower bound proves that the probe really waited, with 100 ms of slack under 1.5 s; the
  // upper one leaves room for a slow machine.
  EXPECT_GE(duracion, std::chrono::milliseconds(1400));
  EXPECT_LT(duracion, std::chrono::milliseconds(3000));
}

}  // namespace
}  // namespace trovak
