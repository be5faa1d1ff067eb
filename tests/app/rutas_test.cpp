// La guardia y el enrutador tal como los monta App::rutas, sin servidor.
#include <gtest/gtest.h>

#include "app/guardia.h"
#include "app/incrustado.h"
#include "prueba_app.h"
#include "trovak/configuracion.h"

namespace trovak {
namespace {

using namespace std::chrono_literals;

// Checks which requests the guard admits, where the router sends them and how large a body they
// may carry, by passing hand-built Peticion values straight to the Servicio that App::rutas
// returns. The Rutas fixture builds the app on a manual clock, so visit times are exact. The guard
// runs first: requests it refuses get 403, and the 404 and 405 cases therefore carry a valid
// token. The last two tests leave the fixture aside and exercise the page codes and the guard's
// helper functions directly.
constexpr int kPuerto = 4321;
// It has 36 characters, contains letters so that upper-casing changes it, and starts with '0',
// which the percent-encoded case below relies on.
const std::string kToken = "0123456789abcdef0123456789abcdef0123";
// Must carry the same port as kPuerto, because the guard compares the port in Host too.
const std::string kHost = "127.0.0.1:4321";

// Leaving out the last argument sends a valid Host, while passing {} sends no headers at all,
// which is how the case without Host is built.
Peticion peticion(std::string metodo, std::string ruta, std::string consulta = "",
                  std::vector<std::pair<std::string, std::string>> cabeceras = {{"Host", kHost}}) {
  Peticion p;
  p.Metodo = std::move(metodo);
  p.Ruta = std::move(ruta);
  p.Consulta = std::move(consulta);
  p.Cabeceras = std::move(cabeceras);
  return p;
}

// The member order matters: app keeps a reference to reloj, so the clock is built before it and
// destroyed after it. The port and the token are set before rutas() is called, so the service is
// already configured when a test sends its first request.
class Rutas : public ::testing::Test {
 protected:
  Rutas() : app(reloj) {
    app.fijarPuerto(kPuerto);
    app.fijarToken(kToken);
    servicio = app.rutas();
  }
  prueba::RelojManual reloj;
  prueba::AppPrueba app;
  Servicio servicio;
};

TEST_F(Rutas, GuardiaYEnrutador) {
  const std::vector<std::string> kSeguridad = {"Cache-Control", "X-Frame-Options", "Referrer-Policy",
                                               "X-Content-Type-Options", "Content-Security-Policy"};
  struct Caso {
    const char* nombre;
    Peticion p;
    int estado;
    std::string cuerpo;  // vacío: no se mira
  };
  // One character short of the real token, so a comparison that accepted a matching prefix would
  // fail the test.
  const std::string tokenCorto = kToken.substr(0, 35);
  std::string tokenMayusculas = kToken;
  // The cast to unsigned char is needed because toupper has undefined behaviour for negative
  // values, which a plain char can hold.
  for (auto& c : tokenMayusculas) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string kHostNo = "host no permitido\n";
  const std::string kTokenNo = "Abra el programa desde su acceso directo.\n";
  // The host is checked before the token, so a request with both wrong gets the host message. The
  // t parameter counts for GET on exactly "/", and a non-empty X-Token takes precedence over it,
  // while an empty one is treated as absent. In the encoded case %30 decodes to '0', the token's
  // first character. A semicolon does not separate pairs, so ";x=1" becomes part of the value and
  // the token no longer matches.
  const Caso casos[] = {
      {"página con t", peticion("GET", "/", "t=" + kToken), 200, std::string(paginaIndex())},
      {"host localhost", peticion("GET", "/", "t=" + kToken, {{"Host", "localhost:4321"}}), 200, ""},
      {"host sin puerto", peticion("GET", "/", "t=" + kToken, {{"Host", "127.0.0.1"}}), 403, kHostNo},
      {"host en mayúsculas", peticion("GET", "/", "t=" + kToken, {{"Host", "LOCALHOST:4321"}}), 403, kHostNo},
      {"host IPv6", peticion("GET", "/", "t=" + kToken, {{"Host", "[::1]:4321"}}), 403, kHostNo},
      {"otro puerto", peticion("GET", "/", "t=" + kToken, {{"Host", "127.0.0.1:4322"}}), 403, kHostNo},
      {"otro nombre", peticion("GET", "/", "t=" + kToken, {{"Host", "evil.example:4321"}}), 403, kHostNo},
      {"sin host", peticion("GET", "/", "t=" + kToken, {}), 403, kHostNo},
      {"host incorrecto y sin token", peticion("GET", "/", "", {{"Host", "x"}}), 403, kHostNo},
      {"página sin token", peticion("GET", "/"), 403, kTokenNo},
      {"t fuera de la página", peticion("GET", "/api/v2/estado", "t=" + kToken), 403, kTokenNo},
      {"t con POST", peticion("POST", "/", "t=" + kToken), 403, kTokenNo},
      {"t con HEAD", peticion("HEAD", "/", "t=" + kToken), 403, kTokenNo},
      {"t en //", peticion("GET", "//", "t=" + kToken), 403, kTokenNo},
      {"X-Token erróneo y t correcto",
       peticion("GET", "/", "t=" + kToken, {{"Host", kHost}, {"X-Token", std::string(36, 'a')}}), 403,
       kTokenNo},
      {"X-Token vacío y t correcto", peticion("GET", "/", "t=" + kToken, {{"Host", kHost}, {"X-Token", ""}}),
       200, ""},
      {"token corto", peticion("GET", "/api/hola", "", {{"Host", kHost}, {"X-Token", tokenCorto}}), 403,
       kTokenNo},
      {"token largo", peticion("GET", "/api/hola", "", {{"Host", kHost}, {"X-Token", kToken + "0"}}), 403,
       kTokenNo},
      {"token en mayúsculas",
       peticion("GET", "/api/hola", "", {{"Host", kHost}, {"X-Token", tokenMayusculas}}), 403, kTokenNo},
      {"primer t cuenta", peticion("GET", "/", "t=" + kToken + "&t=otro"), 200, ""},
      {"segundo t no cuenta", peticion("GET", "/", "t=otro&t=" + kToken), 403, kTokenNo},
      {"t codificado", peticion("GET", "/", "x=1&t=%30" + kToken.substr(1)), 200, ""},
      {"t con punto y coma", peticion("GET", "/", "t=" + kToken + ";x=1"), 403, kTokenNo},
      {"hola", peticion("GET", "/api/hola", "", {{"Host", kHost}, {"X-Token", kToken}}), 200,
       std::string(config::textoHola)},
      {"HEAD de GET", peticion("HEAD", "/api/hola", "", {{"Host", kHost}, {"X-Token", kToken}}), 200, ""},
      {"index.html", peticion("GET", "/index.html", "", {{"Host", kHost}, {"X-Token", kToken}}), 404, ""},
      {"mayúsculas en el camino", peticion("GET", "/API/HOLA", "", {{"Host", kHost}, {"X-Token", kToken}}),
       404, ""},
      {"barra final", peticion("GET", "/api/hola/", "", {{"Host", kHost}, {"X-Token", kToken}}), 404, ""},
      {"POST a estado", peticion("POST", "/api/v2/estado", "", {{"Host", kHost}, {"X-Token", kToken}}), 405,
       ""},
      {"GET a salir", peticion("GET", "/api/salir", "", {{"Host", kHost}, {"X-Token", kToken}}), 405, ""},
      {"HEAD a salir", peticion("HEAD", "/api/salir", "", {{"Host", kHost}, {"X-Token", kToken}}), 405, ""},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    const Respuesta r = servicio.Atender(c.p);
    EXPECT_EQ(r.Estado, c.estado);
    // Cases with an empty expected body are checked by status and headers alone.
    if (!c.cuerpo.empty()) {
      EXPECT_EQ(r.Cuerpo, c.cuerpo);
    }
    if (r.Estado == 403) {
      // Texto plano y sin las cabeceras de seguridad; la conexión no se conserva.
      const std::vector<std::pair<std::string, std::string>> esperadas = {
          {"Content-Type", "text/plain; charset=utf-8"},
          {"X-Content-Type-Options", "nosniff"},
          {"Connection", "close"}};
      // Comparing whole vectors fixes the order as well as the values, and also fails if a refusal
      // gains an extra header.
      EXPECT_EQ(r.Cabeceras, esperadas);
      continue;
    }
    // Stops the test before the loop below could index past the end of a shorter header list.
    ASSERT_GE(r.Cabeceras.size(), kSeguridad.size());
    // The security headers must come first and in this order, on 404 and 405 answers as well as on
    // 200. Whatever the route adds follows them.
    for (std::size_t i = 0; i < kSeguridad.size(); ++i) EXPECT_EQ(r.Cabeceras[i].first, kSeguridad[i]);
  }
}

TEST_F(Rutas, CabecerasDeSeguridadYTiposDeContenido) {
  const Respuesta pagina = servicio.Atender(peticion("GET", "/", "t=" + kToken));
  const std::vector<std::pair<std::string, std::string>> esperadas = {
      {"Cache-Control", "no-store"},
      {"X-Frame-Options", "DENY"},
      {"Referrer-Policy", "no-referrer"},
      {"X-Content-Type-Options", "nosniff"},
      {"Content-Security-Policy",
       "default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; connect-src 'self'; frame-ancestors 'none'; object-src 'none'; base-uri 'none'; form-action 'none'"},
      {"Content-Type", "text/html; charset=utf-8"},
  };
  EXPECT_EQ(pagina.Cabeceras, esperadas);

  // Sends the token in X-Token, which works on any path, so the answer comes from the router and
  // not from a refusal by the guard.
  const auto conToken = [&](const char* metodo, const char* ruta) {
    return servicio.Atender(peticion(metodo, ruta, "", {{"Host", kHost}, {"X-Token", kToken}}));
  };
  EXPECT_EQ(conToken("GET", "/api/hola").cabecera("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(conToken("GET", "/api/licencias").cabecera("Content-Type"), "application/json; charset=utf-8");
  const Respuesta r404 = conToken("GET", "/nada");
  EXPECT_EQ(r404.cabecera("Content-Type"), "text/plain; charset=utf-8");
  // A GET route also answers HEAD, so Allow lists both. The exit route takes POST alone, which is
  // why HEAD on it gives 405 in the table above.
  EXPECT_EQ(conToken("POST", "/api/v2/estado").cabecera("Allow"), "GET, HEAD");
  EXPECT_EQ(conToken("GET", "/api/salir").cabecera("Allow"), "POST");
  EXPECT_EQ(conToken("DELETE", "/").cabecera("Allow"), "GET, HEAD");
}

TEST_F(Rutas, LaVisitaSeAnotaSoloAlAdmitir) {
  const auto inicial = app.leerUltimaVisita();
  // Before any request the last visit already lies 60 s after the clock's start, so a new app
  // begins with a margin.
  EXPECT_EQ(inicial, reloj.inicio() + 60s);
  // Moving to 100 s, past the initial 60 s mark, makes a recorded visit distinguishable from the
  // starting value. The first request below fails on its token and the second on its host, so
  // neither may change it.
  reloj.avanzar(100s);
  servicio.Atender(peticion("GET", "/api/hola", "", {{"Host", kHost}, {"X-Token", "malo"}}));
  servicio.Atender(peticion("GET", "/api/hola", "", {{"Host", "otro:1"}, {"X-Token", kToken}}));
  EXPECT_EQ(app.leerUltimaVisita(), inicial);
  // Admitida aunque el camino no tenga ruta: la visita cuenta.
  servicio.Atender(peticion("GET", "/sin-ruta", "", {{"Host", kHost}, {"X-Token", kToken}}));
  EXPECT_EQ(app.leerUltimaVisita(), reloj.inicio() + 100s);
}

TEST_F(Rutas, CadaRutaConSuLimiteDeCuerpo) {
  struct CasoRuta {
    const char* metodo;
    const char* camino;
    std::size_t limite;
  };
  // The non-zero limits are binary sizes: 12'582'912 is 12 MiB and 20'971'520 is 20 MiB. Zero
  // means the route takes no body. A path that appears here with a non-zero limit also belongs in
  // the list of the next test.
  const CasoRuta rutas[] = {
      {"GET", "/", 0},
      {"GET", "/api/hola", 0},
      {"GET", "/api/v2/estado", 0},
      {"POST", "/api/v2/iniciar", 4096},
      {"POST", "/api/v2/detener", 1024},
      {"POST", "/api/v2/exportar", 1024},
      {"POST", "/api/v2/correlacion", 12'582'912},
      {"POST", "/api/v2/comparacion", 6'291'456},
      {"GET", "/api/v22/estado", 0},
      {"POST", "/api/v22/iniciar", 1024},
      {"POST", "/api/v22/exportar", 1024},
      {"POST", "/api/v21/analizar", 8'388'608},
      {"POST", "/api/v21/comparar", 16'777'216},
      {"POST", "/api/v21/correlacion", 20'971'520},
      {"POST", "/api/v21/correlacion-fpm", 20'971'520},
      {"GET", "/api/licencias", 0},
      {"POST", "/api/salir", 0},
      {"POST", "/api/sesion", 0},
      {"POST", "/api/codigo", 0},
  };
  for (const auto& r : rutas) {
    SCOPED_TRACE(std::string(r.metodo) + " " + r.camino);
    const Peticion p = peticion(r.metodo, r.camino, "", {{"Host", kHost}, {"X-Token", kToken}});
    // The request has no body yet: the limit must follow from the method, path and headers, since
    // the server needs it before reading the body.
    EXPECT_EQ(servicio.LimiteCuerpo(p), r.limite);
    // Solo los textos fijos se contestan en el hilo de E/S; el resto, en los de los manejadores.
    const std::string_view camino = r.camino;
    EXPECT_EQ(servicio.Inmediata(p), camino == "/" || camino == "/api/hola");
    if (camino == "/api/salir") continue;  // terminaría la App de la prueba
    const int estado = servicio.Atender(p).Estado;
    // With an empty body many routes may answer with an error, and that is fine here. Only 404 or
    // 405 would show that the path or its method is not registered.
    EXPECT_NE(estado, 404);
    EXPECT_NE(estado, 405);
  }
  // Sin admisión no se lee ningún cuerpo y la negativa se contesta enseguida.
  EXPECT_EQ(servicio.LimiteCuerpo(peticion("POST", "/api/v21/correlacion", "", {{"Host", kHost}})), 0u);
  EXPECT_TRUE(servicio.Inmediata(peticion("POST", "/api/v21/correlacion", "", {{"Host", kHost}})));
  // A wrong host with the right token also gets 0, where the same path admitted gets 20 MiB.
  EXPECT_EQ(servicio.LimiteCuerpo(
                peticion("POST", "/api/v21/correlacion", "", {{"Host", "evil:1"}, {"X-Token", kToken}})),
            0u);
}

// Cada ruta con cuerpo JSON lo lee con el mismo límite que da al servidor: un cuerpo de justo
// ese tamaño se lee y uno con un byte más se rechaza como demasiado grande.
TEST_F(Rutas, ElLectorDelCuerpoUsaElLimiteDeLaFila) {
  const char* const caminos[] = {
      "/api/v2/iniciar",     "/api/v2/detener",      "/api/v2/exportar",         "/api/v2/correlacion",
      "/api/v2/comparacion", "/api/v22/iniciar",     "/api/v22/exportar",        "/api/v21/analizar",
      "/api/v21/comparar",   "/api/v21/correlacion", "/api/v21/correlacion-fpm",
  };
  const std::string demasiado = "{\"error\":\"JSON inválido o demasiado grande\"}\n";
  for (const char* camino : caminos) {
    SCOPED_TRACE(camino);
    Peticion p = peticion("POST", camino, "",
                          {{"Host", kHost}, {"X-Token", kToken}, {"Content-Type", "application/json"}});
    const std::size_t limite = servicio.LimiteCuerpo(p);
    // Without this check a limit of 0 or 1 would make limite - 2 wrap around to a huge unsigned
    // size in the next line.
    ASSERT_GT(limite, 2u);
    // Trailing spaces are valid JSON whitespace, so the document stays {} at any length and size
    // is the only thing that changes. With a limit of 1024 this is 2 + 1022 bytes, and the extra
    // space added further down makes 1025.
    p.Cuerpo = "{}" + std::string(limite - 2, ' ');
    const Respuesta justo = servicio.Atender(p);
    // The body may be rejected for its missing fields, but not with the size message.
    EXPECT_NE(justo.Cuerpo, demasiado);
    EXPECT_NE(justo.Estado, 200);  // {} no basta en ninguna ruta
    p.Cuerpo += ' ';
    const Respuesta pasado = servicio.Atender(p);
    EXPECT_EQ(pasado.Estado, 400);
    EXPECT_EQ(pasado.Cuerpo, demasiado);
  }
}

// La ventana se abre con un código de un solo uso: abre la página (también al recargarla) y
// se canjea una vez por el token; ninguna otra ruta lo acepta.
TEST_F(Rutas, ElCodigoDeLaVentanaSeCanjeaUnaSolaVez) {
  const std::string kTokenNo = "Abra el programa desde su acceso directo.\n";
  // Sends the code without X-Token, so a 200 here rests on the code alone. A successful call
  // spends the code.
  const auto canje = [&](const std::string& codigo) {
    return servicio.Atender(peticion("POST", "/api/sesion", "", {{"Host", kHost}, {"X-Codigo", codigo}}));
  };
  const std::string codigo = app.codigosPagina().emitir();
  ASSERT_EQ(codigo.size(), 32u);
  // Opening the page does not spend the code: the exchange that follows still succeeds. Being
  // exchanged and being able to open the page are separate states, as the reload check after the
  // second exchange shows.
  EXPECT_EQ(servicio.Atender(peticion("GET", "/", "c=" + codigo)).Estado, 200);
  Respuesta r = canje(codigo);
  EXPECT_EQ(r.Estado, 200);
  EXPECT_EQ(r.Cuerpo, "{\"token\":\"" + kToken + "\"}\n");
  r = canje(codigo);
  EXPECT_EQ(r.Estado, 403);
  EXPECT_EQ(r.Cuerpo, kTokenNo);
  EXPECT_EQ(servicio.Atender(peticion("GET", "/", "c=" + codigo)).Estado, 200) << "recarga de la ventana";

  // A fresh, unspent code, so the refusals below come from where or how it is presented and not
  // from earlier use.
  const std::string otro = app.codigosPagina().emitir();
  struct Caso {
    const char* nombre;
    Peticion p;
  };
  // The unknown code has the same length as a real one, so length alone cannot give it away. GET
  // on /api/sesion yields 403 and not 405 because the guard refuses it before the router looks at
  // the method.
  const Caso rechazos[] = {
      {"código desconocido", peticion("GET", "/", "c=" + std::string(32, 'a'))},
      {"código fuera de la página", peticion("GET", "/api/v2/estado", "c=" + otro)},
      {"código como token", peticion("GET", "/api/hola", "", {{"Host", kHost}, {"X-Token", otro}})},
      {"X-Codigo en otra ruta", peticion("GET", "/api/v2/estado", "", {{"Host", kHost}, {"X-Codigo", otro}})},
      {"canje con GET", peticion("GET", "/api/sesion", "", {{"Host", kHost}, {"X-Codigo", otro}})},
      {"canje con el código en la dirección", peticion("POST", "/api/sesion", "c=" + otro)},
      {"canje de otro host",
       peticion("POST", "/api/sesion", "", {{"Host", "evil:4321"}, {"X-Codigo", otro}})},
      {"código nuevo sin token", peticion("POST", "/api/codigo", "", {{"Host", kHost}, {"X-Codigo", otro}})},
  };
  for (const auto& c : rechazos) {
    SCOPED_TRACE(c.nombre);
    EXPECT_EQ(servicio.Atender(c.p).Estado, 403);
  }
  EXPECT_EQ(canje(otro).Estado, 200) << "los rechazos no gastan el código";

  // Un segundo arranque pide, con el token, un código nuevo para su ventana.
  r = servicio.Atender(peticion("POST", "/api/codigo", "", {{"Host", kHost}, {"X-Token", kToken}}));
  ASSERT_EQ(r.Estado, 200);
  const std::string prefijo = "{\"codigo\":\"";
  // Must hold before the next line: substr throws when its start lies past the end of the body.
  ASSERT_EQ(r.Cuerpo.substr(0, prefijo.size()), prefijo);
  const std::string nuevo = r.Cuerpo.substr(prefijo.size(), 32);
  EXPECT_NE(nuevo, codigo);
  EXPECT_EQ(canje(nuevo).Estado, 200);
}

TEST(CodigosPagina, PlazoUnSoloUsoYOlvido) {
  prueba::RelojManual reloj;
  // Codes last 120 s on the manual clock, so the test can stand exactly on the limit without
  // sleeping.
  CodigosPagina codigos(std::chrono::seconds(120), [&reloj] { return reloj.ahora(); });
  const std::string vence = codigos.emitir();
  const std::string canjeado = codigos.emitir();
  EXPECT_TRUE(codigos.canjear(canjeado));
  // Both codes were issued at offset 0, so this is exactly 120 s of age and still counts as valid;
  // one more millisecond ends it.
  reloj.avanzar(120s);
  EXPECT_TRUE(codigos.canjeable(vence)) << "en el límite aún vale";
  reloj.avanzar(1ms);
  EXPECT_FALSE(codigos.canjeable(vence));
  EXPECT_FALSE(codigos.canjear(vence));
  EXPECT_FALSE(codigos.abrePagina(vence)) << "vencido sin canjear no abre la página";
  EXPECT_TRUE(codigos.abrePagina(canjeado)) << "canjeado, su ventana puede recargar";
  EXPECT_FALSE(codigos.canjear(""));
  EXPECT_FALSE(codigos.abrePagina(""));
  // Los más viejos se olvidan: emitir sin fin no hace crecer la memoria.
  for (int i = 0; i < 200; ++i) codigos.emitir();
  // The clock has not moved since the earlier check, so it is the number of newer codes, not time,
  // that pushed this one out. The test shows that 200 are enough, not the exact capacity.
  EXPECT_FALSE(codigos.abrePagina(canjeado));
}

TEST(Guardia, ComparacionYConsulta) {
  EXPECT_TRUE(compararConstante("abc", "abc"));
  EXPECT_FALSE(compararConstante("abc", "abd"));
  EXPECT_FALSE(compararConstante("abc", "ab"));
  // Two empty strings count as equal, so a caller for whom empty means absent has to test for that
  // separately.
  EXPECT_TRUE(compararConstante("", ""));

  struct Caso {
    const char* consulta;
    const char* valor;
  };
  // The first t that decodes properly wins, so "a=1&t=x+y&t=z" gives "x y", with + read as a
  // space. In "x=1;t=2" there is a single pair, with key x and value "1;t=2", so t is not found. A
  // missing key, a key without a value and a broken escape all return an empty string, and the
  // caller cannot tell them apart.
  const Caso casos[] = {
      {"t=abc", "abc"},
      {"a=1&t=x+y&t=z", "x y"},
      {"t=%41%42", "AB"},
      {"t=%4", ""},          // escape incompleto: el par se salta
      {"t=%zz&t=ok", "ok"},  // el primero no vale, cuenta el siguiente
      {"%74=k", "k"},        // la clave también se decodifica
      {"t", ""},
      {"", ""},
      {"x=1;t=2", ""},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.consulta);
    EXPECT_EQ(valorConsulta(c.consulta, "t"), c.valor);
  }
}

}  // namespace
}  // namespace trovak
