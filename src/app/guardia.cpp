#include "app/guardia.h"

#include <optional>

namespace trovak {

namespace {

constexpr std::string_view kCSP =
    "default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data:; connect-src 'self'; frame-ancestors 'none'; object-src 'none'; "
    "base-uri 'none'; form-action 'none'";

int valorHex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> decodificarFormulario(std::string_view s) {
  std::string r;
  r.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      r += ' ';
    } else if (s[i] == '%') {
      // Two characters must follow the "%": in "%4" i + 2 equals the size 2 and the text is
      // refused, while "%41" gives 4 * 16 + 1 = 65, an "A".
      if (i + 2 >= s.size()) return std::nullopt;
      const int a = valorHex(s[i + 1]), b = valorHex(s[i + 2]);
      if (a < 0 || b < 0) return std::nullopt;
      r += static_cast<char>(a * 16 + b);
      i += 2;
    } else {
      r += s[i];
    }
  }
  return r;
}

}  // namespace

bool compararConstante(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char acumulado = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Differing bits pile up through OR, so the loop runs to the end wherever the first difference
    // lies.
    acumulado |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return acumulado == 0;
}

std::string valorConsulta(std::string_view consulta, std::string_view clave) {
  while (!consulta.empty()) {
    const auto amp = consulta.find('&');
    std::string_view par = consulta.substr(0, amp);
    // The pair is consumed before any check, so each continue below still advances. The npos case
    // needs its own branch: npos + 1 wraps to 0 and would leave the query unchanged forever.
    consulta = amp == std::string_view::npos ? std::string_view{} : consulta.substr(amp + 1);
    if (par.empty() || par.find(';') != std::string_view::npos) continue;
    const auto igual = par.find('=');
    const auto k = decodificarFormulario(par.substr(0, igual));
    // A pair without "=" is a key with an empty value; substr(0, npos) above has already taken the
    // whole pair as its key.
    const auto v =
        decodificarFormulario(igual == std::string_view::npos ? std::string_view{} : par.substr(igual + 1));
    if (k && v && *k == clave) return *v;
  }
  return {};
}

Guardia::Guardia(int puerto, std::string token, std::shared_ptr<const CodigosPagina> codigos)
    : hosts_{"127.0.0.1:" + std::to_string(puerto), "localhost:" + std::to_string(puerto)},
      token_(std::move(token)),
      codigos_(std::move(codigos)) {}

Acceso Guardia::revisar(const Peticion& p) const {
  const std::string_view host = p.cabecera("Host");
  if (host != hosts_[0] && host != hosts_[1]) return Acceso::hostNoPermitido;
  std::string presentado(p.cabecera("X-Token"));
  // El token en la dirección solo vale para GET de exactamente "/" y sin cabecera X-Token; lo
  // mismo el código de un solo uso con el que se abrió una ventana.
  if (presentado.empty() && p.Metodo == "GET" && p.Ruta == "/") {
    presentado = valorConsulta(p.Consulta, "t");
    if (presentado.empty() && codigos_ && codigos_->abrePagina(valorConsulta(p.Consulta, "c"))) {
      return Acceso::admitido;
    }
  }
  if (presentado.empty() && p.Metodo == "POST" && p.Ruta == kRutaCanje && codigos_ &&
      codigos_->canjeable(p.cabecera("X-Codigo"))) {
    return Acceso::admitido;
  }
  return compararConstante(presentado, token_) ? Acceso::admitido : Acceso::tokenInvalido;
}

Manejador proteger(Guardia guardia, std::function<void()> alAdmitir, Manejador siguiente) {
  return [guardia = std::move(guardia), alAdmitir = std::move(alAdmitir),
          siguiente = std::move(siguiente)](const Peticion& p) -> Respuesta {
    switch (guardia.revisar(p)) {
      case Acceso::hostNoPermitido:
        return respuestaTexto(403, "host no permitido\n");
      case Acceso::tokenInvalido:
        return respuestaTexto(403, kTextoSinAcceso);
      case Acceso::admitido:
        break;
    }
    alAdmitir();
    Respuesta r;
    r.fijarCabecera("Cache-Control", "no-store");
    r.fijarCabecera("X-Frame-Options", "DENY");
    r.fijarCabecera("Referrer-Policy", "no-referrer");
    r.fijarCabecera("X-Content-Type-Options", "nosniff");
    r.fijarCabecera("Content-Security-Policy", kCSP);
    Respuesta h = siguiente(p);
    r.Estado = h.Estado;
    for (auto& [n, v] : h.Cabeceras) r.fijarCabecera(n, v);
    r.Cuerpo = std::move(h.Cuerpo);
    return r;
  };
}

}  // namespace trovak
