// Argumentos y entorno con que arranca el navegador del motor de DevTools.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "cdp/lanzamiento.h"

namespace trovak::browser22::cdp {
namespace {

// The match is on the whole string, so a flag that carries a value must be given with that value:
// "--user-data-dir" alone would not be found.
bool tiene(const std::vector<std::string>& v, const std::string& x) {
  return std::find(v.begin(), v.end(), x) != v.end();
}

// The profile path gains "/navegador" in --user-data-dir, and the host given in the settings ends
// up as the one name excluded from the rule that makes the others fail to resolve.
TEST(ArgumentosNavegador, TuboPrivadoPerfilNuevoYGuardasDeRed) {
  const AjustesLanzamiento a{"/usr/bin/chromium", "/tmp/F/profile", "erp.trovak.test", false};
  const auto args = argumentosNavegador(a);
  for (const char* esperado :
       {"--remote-debugging-pipe", "--user-data-dir=/tmp/F/profile/navegador", "--no-first-run",
        "--no-default-browser-check", "--disable-background-networking", "--disable-component-update",
        "--disable-sync", "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE erp.trovak.test",
        "--webrtc-ip-handling-policy=disable_non_proxied_udp", "--deny-permission-prompts", "--incognito",
        "--disable-auto-reload", "--test-type"}) {
    SCOPED_TRACE(esperado);
    EXPECT_TRUE(tiene(args, esperado));
  }
  // This goes over the complete list, not just the expected flags. The port is searched as a
  // substring, so "--remote-debugging-port=0" would be caught too.
  for (const auto& x : args) {
    SCOPED_TRACE(x);
    EXPECT_EQ(x.find("--remote-debugging-port"), std::string::npos);  // nunca un puerto
    EXPECT_NE(x, "--no-sandbox");
  }
  // La ventana de aplicación, al final (sin barra de direcciones ni pestañas).
  EXPECT_EQ(args.back().rfind("--app=data:text/html,", 0), 0u);

  // A copy with one field changed. The base settings stay as they were, so the missing
  // --no-sandbox above and its presence here depend on that field alone.
  AjustesLanzamiento root = a;
  root.sinCajaDeArena = true;
  EXPECT_TRUE(tiene(argumentosNavegador(root), "--no-sandbox"));

  // Edge: las mismas guardas y además sin relanzarse aparte, sin servicio y sin la cuenta de
  // Windows; chromium no las recibe.
  AjustesLanzamiento edge = a;
  edge.edge = true;
  const auto conEdge = argumentosNavegador(edge);
  for (const char* propio :
       {"--edge-skip-compat-layer-relaunch", "--no-service-autorun", "--disable-features=msImplicitSignin"}) {
    SCOPED_TRACE(propio);
    EXPECT_TRUE(tiene(conEdge, propio));
    EXPECT_FALSE(tiene(args, propio));
  }
  EXPECT_TRUE(tiene(conEdge, "--remote-debugging-pipe"));
  // rfind with position 0 can only match at the start, so this is a prefix test. The extra Edge
  // flags must go before the application window argument.
  EXPECT_EQ(conEdge.back().rfind("--app=data:text/html,", 0), 0u);
}

TEST(EntornoNavegador, TodoLoQueElNavegadorEscribeVaDentroDelPerfil) {
  // Three kinds of variable are mixed here: DISPLAY and LANG pass through, the folders are
  // redirected, and the debugging port and the key are dropped.
  const std::map<std::string, std::string> recibido = {{"DISPLAY", ":7"},
                                                       {"HOME", "/root"},
                                                       {"TMPDIR", "/tmp"},
                                                       {"XDG_CONFIG_HOME", "/c"},
                                                       {"XDG_RUNTIME_DIR", "/run/u"},
                                                       {"CHROME_REMOTE_DEBUGGING_PORT", "9222"},
                                                       {"LANG", "C.UTF-8"},
                                                       {"GOOGLE_API_KEY", "k"}};
  const auto e = entornoNavegador(recibido, "/tmp/F/profile/");
  EXPECT_EQ(e.at("DISPLAY"), ":7");
  EXPECT_EQ(e.at("LANG"), "C.UTF-8");
  EXPECT_EQ(e.count("CHROME_REMOTE_DEBUGGING_PORT"), 0u);
  EXPECT_EQ(e.count("GOOGLE_API_KEY"), 0u);
  const auto carpetas = carpetasPerfil("/tmp/F/profile/");
  // TMP, TEMP and the cache, data and state folders are not in the received environment, so they
  // have to be added and not merely rewritten.
  for (const char* v : {"HOME", "TMPDIR", "TMP", "TEMP", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME",
                        "XDG_STATE_HOME", "XDG_RUNTIME_DIR"}) {
    SCOPED_TRACE(v);
    // Stops here if the variable is missing, because at() on the next line would throw.
    ASSERT_EQ(e.count(v), 1u);
    EXPECT_EQ(e.at(v).rfind("/tmp/F/profile/", 0), 0u);
    EXPECT_TRUE(tiene(carpetas, e.at(v))) << "la carpeta no se crea antes de arrancar";
  }
  // The same folder that --user-data-dir names for this profile in the test above.
  EXPECT_TRUE(tiene(carpetas, "/tmp/F/profile/navegador"));
}

}  // namespace
}  // namespace trovak::browser22::cdp
