#include "lanzamiento.h"

namespace trovak::browser22::cdp {

namespace {

std::string dentro(std::string_view perfil, std::string_view sub) {
  std::string r(perfil);
  if (!r.empty() && r.back() != '/') r.push_back('/');
  return r.append(sub);
}

}  // namespace

std::vector<std::string> argumentosNavegador(const AjustesLanzamiento& a) {
  std::vector<std::string> r = {
      "--remote-debugging-pipe",
      "--user-data-dir=" + dentro(a.perfil, "navegador"),
      "--no-first-run",
      "--no-default-browser-check",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--disable-default-apps",
      "--disable-extensions",
      "--disable-breakpad",
      "--password-store=basic",
      "--use-mock-keychain",
      "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE " + a.hostERP,
      "--webrtc-ip-handling-policy=disable_non_proxied_udp",
      "--deny-permission-prompts",
      // La página de error de una carga fallida no vuelve a pedirla sola: cada intento sería
      // una navegación que la persona no hizo.
      "--disable-auto-reload",
      "--incognito",
      // Sin la barra que avisa de banderas "no admitidas" (la de --host-resolver-rules): la
      // persona solo debe ver la página del ERP.
      "--test-type",
  };
  if (a.sinCajaDeArena) r.push_back("--no-sandbox");
  if (a.edge) {
    // Sin ellas Edge puede volver a arrancarse a sí mismo fuera del tubo, dejar un servicio
    // en marcha o iniciar sesión con la cuenta de Windows.
    r.insert(r.end(), {"--edge-skip-compat-layer-relaunch", "--no-service-autorun",
                       "--disable-features=msImplicitSignin"});
  }
  // Una ventana de aplicación (sin barra de direcciones ni pestañas); about:blank no la da.
  r.push_back("--app=data:text/html,%3Ctitle%3ETrovak%3C%2Ftitle%3E");
  return r;
}

std::vector<std::string> carpetasPerfil(std::string_view perfil) {
  return {dentro(perfil, "navegador"), dentro(perfil, "home"),  dentro(perfil, "tmp"),
          dentro(perfil, "config"),    dentro(perfil, "cache"), dentro(perfil, "datos"),
          dentro(perfil, "estado"),    dentro(perfil, "run")};
}

std::map<std::string, std::string> entornoNavegador(const std::map<std::string, std::string>& recibido,
                                                    std::string_view perfil) {
  std::map<std::string, std::string> r;
  for (const auto& [k, v] : recibido) {
    // Variables que harían que chromium abriera un puerto, leyera otro perfil o registrara.
    if (k.rfind("CHROME_", 0) == 0 || k.rfind("CHROMIUM_", 0) == 0 || k.rfind("GOOGLE_", 0) == 0) continue;
    r[k] = v;
  }
  r["HOME"] = dentro(perfil, "home");
  for (const char* t : {"TMPDIR", "TMP", "TEMP"}) r[t] = dentro(perfil, "tmp");
  r["XDG_CONFIG_HOME"] = dentro(perfil, "config");
  r["XDG_CACHE_HOME"] = dentro(perfil, "cache");
  r["XDG_DATA_HOME"] = dentro(perfil, "datos");
  r["XDG_STATE_HOME"] = dentro(perfil, "estado");
  r["XDG_RUNTIME_DIR"] = dentro(perfil, "run");
  r["MESA_SHADER_CACHE_DISABLE"] = "true";
  return r;
}

}  // namespace trovak::browser22::cdp
