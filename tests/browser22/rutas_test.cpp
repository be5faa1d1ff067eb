/*
 * Checks how addresses and requests for the configured host are recognised: which are in scope,
 * which need no network, and which step, view and kind a request gets. The tests go from the
 * pieces (scope, method, query) to the whole classification, and then to the key and the document
 * variant that depend on it. Most are tables walked by a loop, with a trace naming the row that
 * failed. Addresses are built from the configured host, so the expectations hold if that host
 * changes. Only text goes in and values come out; no request is sent.
 */
#include "rutas.h"

#include <gtest/gtest.h>

#include "trovak/configuracion.h"

namespace trovak::browser22 {
namespace {

// Has no trailing slash, so a path has to start with "/" and a port can be added directly, as in
// kOrigen + ":443/v4".
const std::string kOrigen = "https://" + std::string(config::hostERP);

// An address is in scope only with https, the exact host, the default port, no user part, and a
// path that is /v4 or lies below it. The prefix ends at a segment boundary, which is why /v4x and
// /v40/web stay out. Scheme case does not matter but path case does. Dot segments are resolved
// before the path is judged: /v4/a/../web becomes /v4/web and is in, while /v4/../admin becomes
// /admin and is out.
TEST(Routes, Alcance) {
  struct Caso {
    std::string direccion;
    bool dentro;
  };
  const Caso casos[] = {
      {Routes::Landing(), true},
      {kOrigen + "/v4/", true},
      {kOrigen + "/v4/web/index.php?module=a#x", true},
      {kOrigen + ":443/v4", true},  // el puerto por defecto escrito
      {"HTTPS://" + std::string(config::hostERP) + "/v4", true},
      {kOrigen + "/V4", false},  // mayúscula en la ruta
      {kOrigen + "/v4x", false},
      {kOrigen + "/v40/web", false},
      {kOrigen + "/", false},
      {kOrigen + ":8443/v4", false},
      {"https://usuario@" + std::string(config::hostERP) + "/v4", false},
      {"https://usuario:clave@" + std::string(config::hostERP) + "/v4", false},
      {"http://" + std::string(config::hostERP) + "/v4", false},
      {"https://otro.trovak.test/v4", false},
      {"https://" + std::string(config::hostERP) + ".evil.test/v4", false},
      // Los segmentos "." y ".." se resuelven como en el navegador, también escritos con "%2e".
      {kOrigen + "/v4/../admin", false},
      {kOrigen + "/v4/%2e%2e/admin", false},
      {kOrigen + "/v4/a/../web", true},
      {kOrigen + "/%76%34/web", true},  // "%76%34" es "v4"
      {kOrigen + "/v4/%zz", false},     // "%" sin dos cifras hexadecimales
      {kOrigen + ":443:443/v4", false},
      {kOrigen + ":99999/v4", false},
      {"/v4/web/index.php", false},  // no absoluta
      {"", false},
      {"no es una dirección", false},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.direccion);
    EXPECT_EQ(Routes::InScope(c.direccion), c.dentro);
  }
  // Largo: 65.536 caracteres caben, 65.537 no.
  std::string larga = kOrigen + "/v4/";
  // The padding is worked out from the current length, so the total is exactly 65536 whatever the
  // host's length; a 30-character prefix would get 65506 letters.
  larga += std::string(65536 - larga.size(), 'a');
  EXPECT_TRUE(Routes::InScope(larga));
  // The path is still below /v4/, so the one extra character is the only possible cause of the
  // rejection.
  EXPECT_FALSE(Routes::InScope(larga + "a"));
}

// The answer depends on the scheme at the start, compared without regard to case. A blob address
// counts even though it carries an https origin inside. The file and javascript rows expect false,
// so false does not mean that an address uses the network. "dat" is shorter than the prefix
// "data:" and must simply fail to match.
TEST(Routes, DireccionesSinRed) {
  struct Caso {
    std::string direccion;
    bool sinRed;
  };
  const Caso casos[] = {
      {"about:blank", true},
      {"about:srcdoc", true},
      {"ABOUT:blank", true},
      {"data:text/html,<p>x</p>", true},
      {"blob:" + kOrigen + "/3f1c", true},
      {Routes::Landing(), false},
      {"https://otro.trovak.test/", false},
      {"javascript:alert(1)", false},
      {"file:///etc/passwd", false},
      {"dat", false},
      {"", false},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.direccion);
    EXPECT_EQ(Routes::SinRed(c.direccion), c.sinRed);
  }
}

// The comparison is exact, with no change of case: "get" falls into OTHER just like PUT. The
// result is therefore one of four words, whatever text comes in.
TEST(Routes, Metodo) {
  EXPECT_EQ(Routes::Method("GET"), "GET");
  EXPECT_EQ(Routes::Method("POST"), "POST");
  EXPECT_EQ(Routes::Method("HEAD"), "HEAD");
  EXPECT_EQ(Routes::Method("PUT"), "OTHER");
  EXPECT_EQ(Routes::Method("get"), "OTHER");
}

// The action is module/controller/function in that fixed order, whatever the order in the query.
// It exists only if the three names appear once each with an acceptable value; otherwise it is
// empty, not partial.
TEST(Routes, AccionDeLaConsulta) {
  struct Caso {
    const char* consulta;
    std::optional<std::string> accion;
    // Set by a parameter with another name, even one without "=" such as "solo", and independent
    // of whether there is an action. Repeating module does not set it, but "Module" does, because
    // names are case-sensitive.
    bool extra;
  };
  // One character over the longest accepted value; a80 sits exactly on the limit, so the pair
  // fixes the boundary from both sides.
  const std::string a81(81, 'a');
  const std::string a80(80, 'a');
  const Caso casos[] = {
      {"", std::nullopt, false},
      {"module=Sales&controller=Invoices&function=read", "Sales/Invoices/read", false},
      {"function=read&module=Sales&controller=Invoices", "Sales/Invoices/read", false},
      {"module=Sales&controller=Invoices&function=read&id=4", "Sales/Invoices/read", true},
      {"module=Sales&controller=Invoices&function=read&solo", "Sales/Invoices/read", true},
      {"module=Sales&controller=Invoices", std::nullopt, false},
      {"module=Sal%65s&controller=Invoices&function=read", std::nullopt, false},  // escape
      {"module=1Sales&controller=Invoices&function=read", std::nullopt, false},   // empieza con dígito
      {"module=Sales&controller=In-voices&function=read", std::nullopt, false},
      {"module=&controller=Invoices&function=read", std::nullopt, false},
      {"module=Sales&module=Sales&controller=Invoices&function=read", std::nullopt, false},  // repetido
      {"module=Sales_2&controller=a_b9&function=z", "Sales_2/a_b9/z", false},
      {"Module=Sales&controller=Invoices&function=read", std::nullopt, true},  // nombre exacto
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.consulta);
    const auto t = Routes::Tuple(c.consulta);
    // Compares the optionals whole: an expected nullopt matches only an absent action, not an
    // empty string.
    EXPECT_EQ(t.Action, c.accion);
    EXPECT_EQ(t.extra, c.extra);
  }
  EXPECT_EQ(Routes::Tuple("module=" + a80 + "&controller=b&function=c").Action, a80 + "/b/c");
  EXPECT_FALSE(Routes::Tuple("module=" + a81 + "&controller=b&function=c").Action);
}

// The rows of the classification are tried by number, and a request that misses one may land in a
// later one. Under ajax.php there is a catch-all, so a tuple with an extra parameter still becomes
// ajax_otra; under index.php there is none, and the same extra parameter leaves the request
// unclassified.
TEST(Routes, Clasificacion) {
  struct Caso {
    const char* nombre;
    std::string ruta;  // tras el origen
    const char* metodo;
    // Part of the input, because index.php without parameters is entrada_v4 before login and
    // inicio_menu after it.
    bool login;
    std::optional<std::string> paso;  // nullopt: sin clasificar
    // An empty view on a classified row means that the step has no view, as in the ajax_otra rows.
    std::optional<std::string> vista;
    // Left as "" in unclassified rows, where the loop moves on before comparing it.
    const char* clase;
  };
  // Already starts with "?", so appending "&id=1" adds an extra parameter to an otherwise valid
  // tuple.
  const std::string fac = "?module=Sales&controller=Invoices&function=read";
  const Caso casos[] = {
      {"fila 2", "/v4/web/ajax.php/Login/Login/reconect", "POST", false, "ajax_otra", std::nullopt,
       "xmlhttprequest"},
      {"fila 3", "/v4/web/ajax.php?module=Configuration&controller=Updates&function=update", "POST", false,
       "ajax_arranque", std::nullopt, "xmlhttprequest"},
      {"fila 3 con GET cae en 6", "/v4/web/ajax.php?module=Configuration&controller=Updates&function=update",
       "GET", false, "ajax_otra", std::nullopt, "xmlhttprequest"},
      {"fila 4", "/v4/web/ajax.php?module=General&controller=Arranque&function=ejecutar", "POST", true,
       "arranque_sesion", std::nullopt, "xmlhttprequest"},
      {"fila 5", "/v4/web/ajax.php" + fac, "POST", true, "facturas", "facturas", "xmlhttprequest"},
      {"fila 5 con parámetro extra cae en 6", "/v4/web/ajax.php" + fac + "&id=1", "GET", true, "ajax_otra",
       std::nullopt, "xmlhttprequest"},
      {"fila 5 con HEAD cae en 6", "/v4/web/ajax.php" + fac, "HEAD", true, "ajax_otra", std::nullopt,
       "xmlhttprequest"},
      {"fila 6 sin consulta", "/v4/web/ajax.php", "GET", true, "ajax_otra", std::nullopt, "xmlhttprequest"},
      {"fila 7 /v4", "/v4", "GET", false, "entrada_v4", "desconocida", "main_frame"},
      {"fila 7 /v4/web/", "/v4/web/", "GET", false, "entrada_v4", "desconocida", "main_frame"},
      {"fila 8", "/v4/web/loginOptica.php", "GET", false, "optica_pagina", "seleccion_optica", "main_frame"},
      {"fila 9", "/v4/web/login.php", "GET", false, "login_pagina", "ingreso", "main_frame"},
      {"fila 10", "/v4/web/indexLogin.php?module=Login&controller=Login&function=loginOptica", "POST", false,
       "optica_post", "seleccion_optica", "main_frame"},
      {"fila 11", "/v4/web/indexLogin.php?module=Login&controller=Login&function=authOptica", "GET", false,
       "optica_auth", "seleccion_optica", "main_frame"},
      {"fila 12", "/v4/web/indexLogin.php?module=Login&controller=Login&function=login", "POST", false,
       "login_post", "ingreso", "main_frame"},
      {"fila 12 con GET cae en 13", "/v4/web/indexLogin.php?module=Login&controller=Login&function=login",
       "GET", false, "indexlogin_otro", "desconocida", "main_frame"},
      {"fila 14", "/v4/web/index.php", "GET", false, "entrada_v4", "desconocida", "main_frame"},
      {"fila 15", "/v4/web/index.php", "HEAD", true, "inicio_menu", "inicio", "main_frame"},
      {"fila 14/15 con fragmento", "/v4/web/index.php#x", "GET", true, std::nullopt, std::nullopt, ""},
      {"fila 14/15 con POST", "/v4/web/index.php", "POST", true, std::nullopt, std::nullopt, ""},
      {"fila 16", "/v4/web/index.php" + fac, "GET", true, "facturas", "facturas", "main_frame"},
      {"fila 16 con parámetro extra", "/v4/web/index.php" + fac + "&x=1", "GET", true, std::nullopt,
       std::nullopt, ""},
      {"fila 16 con POST", "/v4/web/index.php" + fac, "POST", true, std::nullopt, std::nullopt, ""},
      {"fila 16 acción fuera de la tabla", "/v4/web/index.php?module=A&controller=B&function=c", "GET", true,
       std::nullopt, std::nullopt, ""},
      {"fila 17", "/v4/web/css/estilo.css", "GET", true, std::nullopt, std::nullopt, ""},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    const auto r = Routes::Classify(kOrigen + c.ruta, c.metodo, c.login);
    // Has to be an ASSERT: once both sides agree on having a value, reading r and *c.paso below is
    // valid. A mismatch ends the test, so later rows are not tried.
    ASSERT_EQ(r.has_value(), c.paso.has_value());
    if (!r) continue;
    EXPECT_EQ(r->Step, *c.paso);
    EXPECT_EQ(r->View, c.vista);
    EXPECT_EQ(r->Kind, c.clase);
  }
  // Fila 1: fuera del alcance nada se clasifica.
  EXPECT_FALSE(Routes::Classify("https://otro.trovak.test/v4/web/login.php", "GET", false));
}

// The key is the action in the same form that the query parser produces, and it is matched with
// its exact case, as the lower-case lookup at the end shows.
TEST(Routes, TablaDeVistas) {
  const std::pair<const char*, const char*> vistas[] = {
      {"Dashboard/Dashboard/read", "dashboard"},
      {"Sales/PurchaseOrder/read", "ordenes"},
      {"Sales/Invoices/read", "facturas"},
      {"Inventory/References/read", "referencias"},
      {"Accounting/CashBox/boxReport", "caja_saldos"},
      {"Accounting/CashBox/read", "caja_catalogo"},
      {"Sales/Reports/boxReport", "caja_filtro"},
      {"Sales/Reports/wayPay", "reportes_pago"},
      {"Configuration/Activities/read", "config_ocupaciones"}};
  // The action is added to the failure message because this loop has no trace.
  for (const auto& [accion, vista] : vistas) EXPECT_EQ(Routes::ViewOf(accion), vista) << accion;
  EXPECT_FALSE(Routes::ViewOf("sales/invoices/read"));
}

// Login changes the step but not the key, so the key alone cannot tell these two rows apart.
TEST(Routes, LasFilas14y15CompartenClave) {
  const auto antes = Routes::Classify(kOrigen + "/v4/web/index.php", "GET", false);
  const auto despues = Routes::Classify(kOrigen + "/v4/web/index.php", "GET", true);
  ASSERT_TRUE(antes && despues);
  EXPECT_NE(antes->Step, despues->Step);
  EXPECT_EQ(antes->Key("GET"), despues->Key("GET"));
  EXPECT_EQ(antes->Key("GET"), "index_sin_parametros|main_frame|GET");
  // The method in the key comes from the argument, not from the request that was classified: the
  // same result gives different keys for GET and HEAD.
  EXPECT_NE(antes->Key("GET"), antes->Key("HEAD"));
}

TEST(Routes, Documento) {
  EXPECT_EQ(Routes::Document(kOrigen + "/v4/web/login.php", false)->Step, "login_pagina");
  // El documento se clasifica como GET: el POST de ingreso como documento es indexlogin_otro.
  EXPECT_FALSE(Routes::Document(
      kOrigen + "/v4/web/indexLogin.php?module=Login&controller=Login&function=login", false));
  // As a plain GET request this address is classified as optica_auth, yet it is refused here, so
  // being classified is not enough to count as a document.
  EXPECT_FALSE(Routes::Document(
      kOrigen + "/v4/web/indexLogin.php?module=Login&controller=Login&function=authOptica", false));
  EXPECT_FALSE(Routes::Document(kOrigen + "/v4/web/ajax.php", true));  // no es un documento
  // With the login flag set, this is the index.php row whose view is "inicio"; without it the view
  // would be "desconocida".
  EXPECT_EQ(Routes::Document(kOrigen + "/v4/web/index.php", true)->View, "inicio");
}

}  // namespace
}  // namespace trovak::browser22
