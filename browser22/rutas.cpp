/*
 * Turns raw ERP addresses into step and view labels by comparing text, without decoding escapes.
 * TryScope is the gate: it splits the address and rejects whatever lies outside the allowed
 * scheme, host, port and path. Classify then combines the path, the method, the action that Tuple
 * extracts from the query and whether a login was observed, while Document narrows that result to
 * main pages. The functions keep no state between calls, so the caller must supply the current
 * login flag each time.
 */
#include "rutas.h"

#include <array>
#include <utility>

#include "trovak/configuracion.h"
#include "uri.h"

namespace trovak::browser22 {

namespace {

constexpr std::size_t kLargoMaxDireccion = 65536;

// Acciones del ERP que nombran una vista (comparación exacta).
constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kVistas = {{
    {"Dashboard/Dashboard/read", "dashboard"},
    {"Sales/PurchaseOrder/read", "ordenes"},
    {"Sales/Invoices/read", "facturas"},
    {"Inventory/References/read", "referencias"},
    {"Accounting/CashBox/boxReport", "caja_saldos"},
    {"Accounting/CashBox/read", "caja_catalogo"},
    {"Sales/Reports/boxReport", "caja_filtro"},
    {"Sales/Reports/wayPay", "reportes_pago"},
    {"Configuration/Activities/read", "config_ocupaciones"},
}};

// Folds ASCII letters only, so the result does not depend on the locale.
char minuscula(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool letraASCII(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool alfanumericoASCII(char c) { return letraASCII(c) || (c >= '0' && c <= '9'); }

bool igualSinMayusculas(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (minuscula(a[i]) != minuscula(b[i])) return false;
  }
  return true;
}

// Valor de un parámetro de acción: 1 a 80 caracteres, una letra y luego letras, dígitos o "_".
bool valorDeAccion(std::string_view v) {
  if (v.empty() || v.size() > 80 || !letraASCII(v[0])) return false;
  for (char c : v) {
    if (!alfanumericoASCII(c) && c != '_') return false;
  }
  return true;
}

Route ruta(std::string step, std::optional<std::string> view, std::string kind, std::string categoria = {}) {
  // The values follow the declaration order of Route's members; reordering that struct would
  // silently swap labels. An empty category falls back to the step, so Key has a usable first
  // part.
  Route r{std::move(step), std::move(view), std::move(kind), std::move(categoria)};
  if (r.matchingStep.empty()) r.matchingStep = r.Step;
  return r;
}

bool vacia(const std::optional<std::string>& s) { return !s || s->empty(); }

}  // namespace

// A POST to the login step gives "login_post|main_frame|POST".
std::string Route::Key(std::string_view method) const {
  std::string k;
  k.reserve(matchingStep.size() + Kind.size() + method.size() + 2);
  k.append(matchingStep).append("|").append(Kind).append("|").append(method);
  return k;
}

namespace Routes {

std::string Landing() { return "https://" + std::string(config::hostERP) + "/v4"; }

std::optional<Alcance> TryScope(std::string_view address) {
  if (address.empty() || address.size() > kLargoMaxDireccion) return std::nullopt;
  const std::string texto(address);
  if (texto.find('\0') != std::string::npos) return std::nullopt;
  const auto uri = partirURI(texto);
  if (!uri) return std::nullopt;
  if (!igualSinMayusculas(uri->esquema, "https")) return std::nullopt;
  if (!igualSinMayusculas(uri->host, config::hostERP)) return std::nullopt;
  // A port of -1 is accepted alongside 443; an explicit 8443 is out of scope.
  if (uri->puerto != -1 && uri->puerto != 443) return std::nullopt;
  if (uri->usuario) return std::nullopt;
  const std::string_view ruta = uri->ruta;
  // The slash in the prefix matters: "/v4/web" passes, but "/v41" does not.
  if (ruta != "/v4" && ruta.substr(0, 4) != "/v4/") return std::nullopt;
  Alcance a;
  a.Path = uri->ruta;
  a.Query = uri->consulta;
  a.Fragment = uri->fragmento;
  return a;
}

bool InScope(std::string_view address) { return TryScope(address).has_value(); }

bool SinRed(std::string_view address) {
  for (std::string_view esquema : {"about:", "data:", "blob:"}) {
    if (address.size() >= esquema.size() && igualSinMayusculas(address.substr(0, esquema.size()), esquema))
      return true;
  }
  return false;
}

std::string Method(std::string_view method) {
  if (method == "GET" || method == "POST" || method == "HEAD") return std::string(method);
  return "OTHER";
}

// "module=Sales&controller=Invoices&function=read" gives the action "Sales/Invoices/read" with
// extra false. Adding "&page=2" keeps the action and sets extra. The order of the parameters does
// not matter.
AccionConsulta Tuple(std::string_view query) {
  AccionConsulta t;
  if (query.empty()) return t;
  std::optional<std::string_view> valores[3];  // module, controller, function
  constexpr std::string_view kNombres[3] = {"module", "controller", "function"};
  bool sinAccion = false;
  std::size_t desde = 0;
  // The "<=" lets a trailing "&" yield one last empty parameter, which has no "=" and so sets
  // extra. The loop then ends because desde moves past the size.
  while (desde <= query.size()) {
    std::size_t fin = query.find('&', desde);
    if (fin == std::string_view::npos) fin = query.size();
    const std::string_view parametro = query.substr(desde, fin - desde);
    desde = fin + 1;
    const std::size_t igual = parametro.find('=');
    if (igual == std::string_view::npos) {
      t.extra = true;
      continue;
    }
    const std::string_view nombre = parametro.substr(0, igual);
    const std::string_view valor = parametro.substr(igual + 1);
    int i = 0;
    while (i < 3 && kNombres[i] != nombre) ++i;
    if (i == 3) {
      t.extra = true;
      continue;
    }
    // A repeated name, even with an equal value, or a malformed value cancels the action. The scan
    // goes on so that extra still reflects the rest of the query.
    if (valores[i] || !valorDeAccion(valor)) sinAccion = true;
    valores[i] = valor;
  }
  if (sinAccion || !valores[0] || !valores[1] || !valores[2]) return t;
  t.Action = std::string(*valores[0]) + "/" + std::string(*valores[1]) + "/" + std::string(*valores[2]);
  return t;
}

std::optional<std::string> ViewOf(std::string_view action) {
  for (const auto& [accion, vista] : kVistas) {
    if (accion == action) return std::string(vista);
  }
  return std::nullopt;
}

// Returns nullopt both for an address out of scope and for an unlisted path under /v4. Within
// ajax.php and indexLogin.php, unmatched actions get a generic step instead.
std::optional<Route> Classify(std::string_view address, std::string_view method, bool loginObserved) {
  const auto alcance = TryScope(address);
  if (!alcance) return std::nullopt;
  const std::string& p = alcance->Path;
  const std::string m = Method(method);
  const AccionConsulta t = Tuple(alcance->Query.value_or(""));
  const std::string accion = t.Action.value_or("");
  const auto vista = t.Action ? ViewOf(accion) : std::nullopt;
  const std::string kDoc = "main_frame", kXHR = "xmlhttprequest";

  if (p == "/v4/web/ajax.php/Login/Login/reconect") return ruta("ajax_otra", std::nullopt, kXHR);
  if (p == "/v4/web/ajax.php") {
    if (accion == "Configuration/Updates/update" && m == "POST")
      return ruta("ajax_arranque", std::nullopt, kXHR);
    if (accion == "General/Arranque/ejecutar" && m == "POST")
      return ruta("arranque_sesion", std::nullopt, kXHR);
    // The view label also serves as the step. With extra parameters or another method, the same
    // action falls to "ajax_otra".
    if (vista && !t.extra && (m == "GET" || m == "POST")) return ruta(*vista, vista, kXHR);
    return ruta("ajax_otra", std::nullopt, kXHR);
  }
  if (p == "/v4" || p == "/v4/" || p == "/v4/web" || p == "/v4/web/")
    return ruta("entrada_v4", "desconocida", kDoc);
  if (p == "/v4/web/loginOptica.php") return ruta("optica_pagina", "seleccion_optica", kDoc);
  if (p == "/v4/web/login.php") return ruta("login_pagina", "ingreso", kDoc);
  if (p == "/v4/web/indexLogin.php") {
    // The method is part of the match: the login action sent with GET becomes "indexlogin_otro",
    // not "login_post".
    if (accion == "Login/Login/loginOptica" && m == "POST")
      return ruta("optica_post", "seleccion_optica", kDoc);
    if (accion == "Login/Login/authOptica" && m == "GET")
      return ruta("optica_auth", "seleccion_optica", kDoc);
    if (accion == "Login/Login/login" && m == "POST") return ruta("login_post", "ingreso", kDoc);
    return ruta("indexlogin_otro", "desconocida", kDoc);
  }
  if (p == "/v4/web/index.php") {
    const bool sinFragmento = vacia(alcance->Fragment);
    // An empty query or fragment counts as absent, so "index.php?" is treated like "index.php".
    if (vacia(alcance->Query) && sinFragmento && (m == "GET" || m == "HEAD")) {
      // The step depends on the login flag, but both routes share one category. A request
      // classified before the login is observed and its response classified afterwards therefore
      // still have the same Key.
      if (!loginObserved) return ruta("entrada_v4", "desconocida", kDoc, "index_sin_parametros");
      return ruta("inicio_menu", "inicio", kDoc, "index_sin_parametros");
    }
    if (vista && !t.extra && sinFragmento && m == "GET") return ruta(*vista, vista, kDoc);
  }
  return std::nullopt;
}

std::optional<Route> Document(std::string_view address, bool loginObserved) {
  // Always classified as GET, so steps that require POST cannot come out of here. A page reached
  // by posting the login form classifies as "indexlogin_otro" and yields no route.
  auto r = Classify(address, "GET", loginObserved);
  if (!r || r->Kind != "main_frame" || r->Step == "indexlogin_otro" || r->Step == "optica_auth")
    return std::nullopt;
  return r;
}

}  // namespace Routes

}  // namespace trovak::browser22
