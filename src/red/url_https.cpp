/*
 * Cuts an address from left to right: the prefix sets the scheme and the default port, the
 * authority gives the optional port and the host, and what remains becomes the request target.
 * Each check that fails returns nullopt, so the caller never receives a half-filled result.
 */
#include "red/url_https.h"

#include <cctype>

namespace trovak {

std::optional<URLHTTPS> analizarURLHTTPS(std::string_view url) {
  URLHTTPS u;
  if (url.starts_with("https://")) {
    u.https = true;
    u.puerto = 443;
    url.remove_prefix(8);
  } else if (url.starts_with("http://")) {
    u.puerto = 80;
    url.remove_prefix(7);
  } else {
    return std::nullopt;
  }
  const std::size_t finAutoridad = url.find_first_of("/?#");
  std::string_view autoridad = url.substr(0, finAutoridad);
  std::string_view resto =
      finAutoridad == std::string_view::npos ? std::string_view() : url.substr(finAutoridad);
  if (resto.find('#') != std::string_view::npos) return std::nullopt;
  // The port is cut off before the host loop, which does not accept ':'.
  if (const std::size_t dos = autoridad.find(':'); dos != std::string_view::npos) {
    const std::string_view p = autoridad.substr(dos + 1);
    // At most five digits keep n at 99999 or less, so the sum cannot overflow before its range is
    // tested.
    if (p.empty() || p.size() > 5) return std::nullopt;
    unsigned long n = 0;
    for (char c : p) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
      n = n * 10 + static_cast<unsigned long>(c - '0');
    }
    if (n == 0 || n > 65535) return std::nullopt;
    u.puerto = static_cast<std::uint16_t>(n);
    autoridad = autoridad.substr(0, dos);
  }
  if (autoridad.empty() || autoridad.size() > 253) return std::nullopt;
  for (char c : autoridad) {
    const auto b = static_cast<unsigned char>(c);
    if (!std::isalnum(b) && c != '-' && c != '.') return std::nullopt;
    u.host.push_back(static_cast<char>(std::tolower(b)));
  }
  if (u.host.front() == '.' || u.host.front() == '-' || u.host.back() == '-') return std::nullopt;
  for (char c : resto) {
    const auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b >= 0x7f) return std::nullopt;  // ni espacios ni controles en la línea de petición
  }
  // The target needs a leading slash: "?a=1" becomes "/?a=1" and an empty rest becomes "/".
  u.destino = resto.empty() ? "/" : (resto.front() == '?' ? "/" + std::string(resto) : std::string(resto));
  return u;
}

}  // namespace trovak
