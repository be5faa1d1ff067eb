#include "red/url_https.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace trovak {
namespace {

TEST(URLHTTPS, PartesDeLaPeticion) {
  struct Caso {
    std::string url;
    // No value means that the URL must be rejected.
    std::optional<URLHTTPS> esperado;
  };
  const Caso casos[] = {
      {"https://erp.trovak.test/v4/web/index.php",
       URLHTTPS{true, "erp.trovak.test", 443, "/v4/web/index.php"}},
      {"https://Google.Trovak.TEST", URLHTTPS{true, "google.trovak.test", 443, "/"}},
      {"https://h.test:8443/a?b=1&c=2", URLHTTPS{true, "h.test", 8443, "/a?b=1&c=2"}},
      {"https://h.test?x=1", URLHTTPS{true, "h.test", 443, "/?x=1"}},
      {"http://198.18.2.10/estado/404", URLHTTPS{false, "198.18.2.10", 80, "/estado/404"}},
      // Lo que la petición no puede llevar tal cual, o un host que no es nombre ni IPv4.
      {"ftp://h.test/", std::nullopt},
      {"https://", std::nullopt},
      {"https://usuario@h.test/", std::nullopt},
      {"https://h.test:0/", std::nullopt},
      {"https://h.test:65536/", std::nullopt},
      {"https://h.test:/", std::nullopt},
      {"https://[::1]/", std::nullopt},
      {"https://h.test/a b", std::nullopt},
      {"https://h.test/a\r\nX: y", std::nullopt},
      {"https://h.test/#frag", std::nullopt},
      {"https://-h.test/", std::nullopt},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.url);
    const auto u = analizarURLHTTPS(c.url);
    // Both must have a value or neither; ASSERT leaves the test otherwise, so c.esperado can be
    // dereferenced below.
    ASSERT_EQ(u.has_value(), c.esperado.has_value());
    if (!u) continue;
    EXPECT_EQ(u->https, c.esperado->https);
    EXPECT_EQ(u->host, c.esperado->host);
    EXPECT_EQ(u->puerto, c.esperado->puerto);
    EXPECT_EQ(u->destino, c.esperado->destino);
  }
}

}  // namespace
}  // namespace trovak
