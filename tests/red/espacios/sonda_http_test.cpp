// La sonda HTTPS contra los servidores de prueba del banco de red: cada muestra se toma
// dentro del espacio del cliente con muestra_http_prueba.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "banco_red.h"
#include "comun/tiempo.h"
#include "red/decodificar.h"
#include "red/reporte_json.h"
#include "red/sonda_http.h"

namespace trovak::pruebas {
namespace {

using namespace std::chrono_literals;

// Cada caso corre con muestra_http_prueba de Linux (libcurl) y con su gemelo de Windows
// (Schannel y Beast) bajo wine64.
class SondaHTTPEnBanco : public ::testing::TestWithParam<Plataforma> {
 protected:
  void SetUp() override {
    if (auto motivo = BancoRed::motivoNoDisponible()) GTEST_SKIP() << *motivo;
    if (windows())
      if (auto motivo = BancoRed::motivoSinWindows()) GTEST_SKIP() << *motivo;
    std::string error;
    banco_ = BancoRed::crear(error);
    ASSERT_NE(banco_, nullptr) << error;
    ASSERT_TRUE(banco_->iniciarServidoresHTTPS(error)) << error;
  }

  // Corre la herramienta de muestras en el cliente y devuelve las muestras que escribió.
  std::vector<MuestraV2> muestras(const std::vector<std::string>& ordenes,
                                  const std::vector<std::string>& entorno = {}) {
    std::vector<std::string> argv;
    if (!entorno.empty()) {
      argv.push_back("env");
      argv.insert(argv.end(), entorno.begin(), entorno.end());
    }
    if (windows()) {
      std::string error;
      const auto orden = banco_->ordenWindows("muestra_http_prueba", error);
      EXPECT_FALSE(orden.empty()) << error;
      if (orden.empty()) return {};
      argv.insert(argv.end(), orden.begin(), orden.end());
    } else {
      argv.push_back(TROVAK_MUESTRA_HTTP_PRUEBA);
    }
    argv.insert(argv.end(), ordenes.begin(), ordenes.end());
    const ResultadoProceso r = banco_->ejecutar(banco_->cliente(), argv, 60s);
    EXPECT_EQ(r.codigo, 0) << r.salida;
    std::vector<MuestraV2> lista;
    std::istringstream s(r.salida);
    for (std::string linea; std::getline(s, linea);) {
      if (linea.empty() || linea[0] != '{') continue;
      MuestraV2 m;
      EXPECT_TRUE(documentoCompleto(leerDocumentoJSON(linea, m))) << linea;
      lista.push_back(m);
    }
    return lista;
  }

  MuestraV2 una(const std::vector<std::string>& ordenes, const std::vector<std::string>& entorno = {}) {
    auto l = muestras(ordenes, entorno);
    EXPECT_EQ(l.size(), 1u);
    return l.empty() ? MuestraV2{} : l.front();
  }

  static bool windows() { return GetParam() == Plataforma::windows; }

  std::unique_ptr<BancoRed> banco_;
};

std::string url(const HostPrueba& h, const std::string& ruta) {
  return "https://" + std::string(h.nombre) + ruta;
}

std::vector<std::string> nueva(const HostPrueba& h, const std::string& ruta) {
  return {"--muestra", "erp", url(h, ruta), "nueva"};
}

// Una muestra correcta sobre una conexión nueva tiene todas sus fases.
void fasesCompletas(const MuestraV2& m) {
  EXPECT_FALSE(m.Reusada);
  EXPECT_TRUE(m.DNSMs.has_value());
  EXPECT_TRUE(m.TCPMs.has_value());
  EXPECT_TRUE(m.TLSMs.has_value());
  EXPECT_TRUE(m.EsperaMs.has_value());
  EXPECT_TRUE(m.TTFBMs.has_value());
  EXPECT_TRUE(m.TotalMs.has_value());
  EXPECT_EQ(m.IntentosTCP, 1);
  EXPECT_FALSE(m.SYNCompatible);
  if (m.TTFBMs && m.TotalMs && m.TCPMs && m.TLSMs) {
    EXPECT_LE(*m.TCPMs + *m.TLSMs, *m.TTFBMs);
    EXPECT_LE(*m.TTFBMs, *m.TotalMs);
  }
}

struct Caso {
  std::string nombre;
  std::vector<std::string> ordenes;
  std::function<void(const MuestraV2&)> comprobar;
};

TEST_P(SondaHTTPEnBanco, RespuestasYCuerpos) {
  const std::vector<Caso> casos = {
      {"200 con conexión nueva", nueva(kHostERP, "/v4/web/index.php"),
       [](const MuestraV2& m) {
         EXPECT_TRUE(m.OK);
         EXPECT_EQ(m.HTTPStatus, 200);
         EXPECT_TRUE(m.FaseError.empty() && m.TipoError.empty());
         EXPECT_TRUE(m.DescargaMs.has_value());
         EXPECT_GT(m.BytesLeidos, 0);
         EXPECT_FALSE(m.Truncada);
         fasesCompletas(m);
       }},
      {"404: http, tiempos conservados", nueva(kHostERP, "/estado/404"),
       [](const MuestraV2& m) {
         EXPECT_FALSE(m.OK);
         EXPECT_EQ(m.HTTPStatus, 404);
         EXPECT_EQ(m.FaseError, "http");
         EXPECT_EQ(m.TipoError, "http");
         fasesCompletas(m);
       }},
      {"301 no se sigue", nueva(kHostERP, "/estado/301"),
       [](const MuestraV2& m) {
         EXPECT_FALSE(m.OK);
         EXPECT_EQ(m.HTTPStatus, 301);
         EXPECT_EQ(m.FaseError, "http");
         EXPECT_EQ(m.TipoError, "http");
       }},
      {"262144 bytes sin largo declarado: truncada", nueva(kHostERP, "/cuerpo-sin-largo/262144"),
       [](const MuestraV2& m) {
         EXPECT_TRUE(m.OK);
         EXPECT_TRUE(m.Truncada);
         EXPECT_EQ(m.BytesLeidos, 262144);
       }},
      {"262144 bytes declarados: no truncada", nueva(kHostERP, "/cuerpo/262144"),
       [](const MuestraV2& m) {
         EXPECT_TRUE(m.OK);
         EXPECT_FALSE(m.Truncada);
         EXPECT_EQ(m.BytesLeidos, 262144);
       }},
      {"más de 262144 bytes: se corta en el límite", nueva(kHostERP, "/cuerpo/1000000"),
       [](const MuestraV2& m) {
         EXPECT_TRUE(m.OK);
         EXPECT_TRUE(m.Truncada);
         EXPECT_EQ(m.BytesLeidos, 262144);
         EXPECT_TRUE(m.DescargaMs.has_value());
       }},
      {"declara 1000 y corta tras 500: descarga", nueva(kHostERP, "/corto"),
       [](const MuestraV2& m) {
         EXPECT_FALSE(m.OK);
         EXPECT_EQ(m.HTTPStatus, 200);
         EXPECT_EQ(m.FaseError, "descarga");
         EXPECT_EQ(m.TipoError, "conexion");
         EXPECT_EQ(m.BytesLeidos, 500);
         EXPECT_FALSE(m.DescargaMs.has_value());
       }},
      {"certificado de otro nombre: tls, certificado", nueva(kHostNombreErroneo, "/v4/web/index.php"),
       [](const MuestraV2& m) {
         EXPECT_FALSE(m.OK);
         EXPECT_EQ(m.FaseError, "tls");
         EXPECT_EQ(m.TipoError, "certificado");
         EXPECT_EQ(m.HTTPStatus, 0);
         EXPECT_TRUE(m.TCPMs.has_value());
         EXPECT_FALSE(m.TLSMs.has_value());
       }},
      {"nombre que no resuelve: dns sin dns_ms", nueva({"noexiste.trovak.test", ""}, "/v4/web/index.php"),
       [](const MuestraV2& m) {
         EXPECT_FALSE(m.OK);
         EXPECT_EQ(m.FaseError, "dns");
         EXPECT_EQ(m.TipoError, "conexion");
         EXPECT_FALSE(m.DNSMs.has_value());
         EXPECT_EQ(m.IntentosTCP, 0);
       }},
      {"demora de 300 ms antes del primer byte", nueva(kHostERP, "/demora/300"),
       [](const MuestraV2& m) {
         EXPECT_TRUE(m.OK);
         ASSERT_TRUE(m.EsperaMs.has_value());
         EXPECT_GE(*m.EsperaMs, 300);
         EXPECT_LT(*m.EsperaMs, 600);
       }},
      // El servidor espera 200 ms tras aceptar la conexión: la espera cae en la fase TLS. El
      // cliente ve la conexión TCP hecha algo después de que el servidor la acepta (en una
      // máquina cargada, hasta decenas de ms bajo Wine): los 200 ms completos solo se ven en TCP
      // más TLS, que empiezan antes de que el servidor acepte.
      {"TLS demorado 200 ms", nueva(kHostTLSLento, "/v4/web/index.php"),
       [](const MuestraV2& m) {
         EXPECT_TRUE(m.OK);
         ASSERT_TRUE(m.TLSMs.has_value() && m.TCPMs.has_value());
         EXPECT_GE(*m.TCPMs + *m.TLSMs, 200);
         EXPECT_GE(*m.TLSMs, 150);
         EXPECT_LT(*m.TLSMs, 500);
       }},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    c.comprobar(una(c.ordenes));
  }
  // El 301 no se siguió: ninguna petición más tras él.
  const auto registro = banco_->registroPeticiones();
  for (std::size_t i = 0; i < registro.size(); ++i) {
    if (registro[i].find("\"/estado/301\"") == std::string::npos) continue;
    ASSERT_LT(i + 1, registro.size());
    EXPECT_NE(registro[i + 1].find("/cuerpo-sin-largo/"), std::string::npos) << registro[i + 1];
  }
}

// HTTP/2 negociado por ALPN con un servidor que solo habla h2 (nghttpd). La sonda de Windows
// solo ofrece HTTP/1.1 (Beast no tiene HTTP/2 y Debian no trae nghttp2 para MinGW): nghttpd
// acepta la negociación TLS sin h2 y contesta a la petición HTTP/1.1 con una trama de HTTP/2,
// que no es una respuesta.
TEST_P(SondaHTTPEnBanco, SoloHTTP2) {
  const MuestraV2 m = una(nueva(kHostH2, "/v4/web/index.php"));
  if (windows()) {
    EXPECT_FALSE(m.OK);
    EXPECT_EQ(m.FaseError, "espera");
    EXPECT_EQ(m.TipoError, "conexion");
    EXPECT_EQ(m.HTTPStatus, 0);
    EXPECT_TRUE(m.TCPMs.has_value() && m.TLSMs.has_value());
    return;
  }
  EXPECT_TRUE(m.OK) << m.FaseError << " " << m.TipoError;
  EXPECT_EQ(m.HTTPStatus, 200);
  fasesCompletas(m);
}

// Un servidor cuyo certificado (con el nombre correcto) firma una CA que nadie admite: la
// negociación falla por el certificado.
TEST_P(SondaHTTPEnBanco, CADesconocida) {
  const HostPrueba ajeno{"ca-ajena.trovak.test", "198.18.2.30"};
  const std::string dir = banco_->carpeta() + "/ca-ajena";
  const auto en = [&](const std::string& espacio, const std::vector<std::string>& argv) {
    const ResultadoProceso r = banco_->ejecutar(espacio, argv, 20s);
    EXPECT_EQ(r.codigo, 0) << argv.front() << ": " << r.salida;
    return r.codigo == 0;
  };
  ASSERT_TRUE(en(banco_->servidor(), {TROVAK_GENERAR_CERTIFICADOS, dir + "/ca.pem", ajeno.nombre}));
  ASSERT_TRUE(en(banco_->servidor(), {"ip", "addr", "add", std::string(ajeno.ip) + "/32", "dev", "srv0"}));
  {
    std::ofstream hosts("/etc/netns/" + banco_->cliente() + "/hosts", std::ios::app);
    hosts << ajeno.ip << " " << ajeno.nombre << "\n";
    ASSERT_TRUE(hosts.good());
  }
  std::string error;
  ASSERT_GT(banco_->iniciar(banco_->servidor(),
                            {TROVAK_SERVIDOR_HTTPS_PRUEBA, "--certificados", dir, "--escucha",
                             std::string(ajeno.ip) + ":443:" + ajeno.nombre + ":normal"},
                            "listo", 15s, error),
            0)
      << error;
  const MuestraV2 m = una(nueva(ajeno, "/v4/web/index.php"));
  EXPECT_FALSE(m.OK);
  EXPECT_EQ(m.FaseError, "tls");
  EXPECT_EQ(m.TipoError, "certificado");
  EXPECT_EQ(m.HTTPStatus, 0);
  EXPECT_TRUE(m.TCPMs.has_value());
}

// Conexión reutilizada: la primera muestra de la corrida abre la conexión y tiene todas
// las fases; las siguientes van por ella, sin DNS, TCP ni TLS. El cliente "nueva" no
// reutiliza nunca.
TEST_P(SondaHTTPEnBanco, ConexionReutilizadaEntreMuestras) {
  const std::string u = url(kHostERP, "/v4/web/index.php");
  const auto l = muestras({"--muestra", "erp",         u,           "reutilizada", "--pausa",   "300",
                           "--muestra", "erp",         u,           "reutilizada", "--muestra", "erp",
                           u,           "reutilizada", "--muestra", "erp",         u,           "nueva",
                           "--muestra", "erp",         u,           "nueva"});
  ASSERT_EQ(l.size(), 5u);
  SCOPED_TRACE("primera reutilizada");
  EXPECT_TRUE(l[0].OK);
  fasesCompletas(l[0]);
  for (int i : {1, 2}) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(l[i].OK);
    EXPECT_TRUE(l[i].Reusada);
    EXPECT_FALSE(l[i].DNSMs || l[i].TCPMs || l[i].TLSMs);
    EXPECT_FALSE(l[i].SYNCompatible);
    EXPECT_EQ(l[i].IntentosTCP, 0);
    EXPECT_TRUE(l[i].EsperaMs && l[i].TTFBMs && l[i].DescargaMs);
  }
  for (int i : {3, 4}) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(l[i].OK);
    fasesCompletas(l[i]);
  }
}

// Límite de conexiones por host: el cliente "nueva" abre dos a la vez y el tercero espera
// a que una termine; el "reutilizada" solo una. La espera se mide por los instantes de fin: la
// muestra que esperó turno termina al menos un segundo después de la que se lo dejó (los hilos
// de las muestras no arrancan a la vez en una máquina cargada, así que su total puede quedar
// unos milisegundos por debajo de dos segundos).
TEST_P(SondaHTTPEnBanco, ConexionesPorHost) {
  struct CasoLimite {
    std::string modo;
    int muestras;
    int limite;                      // conexiones a la vez
    std::vector<double> totalesMax;  // por orden de fin
  };
  for (const CasoLimite& c :
       std::vector<CasoLimite>{{"nueva", 3, 2, {1600, 1600, 2600}}, {"reutilizada", 2, 1, {1600, 2600}}}) {
    SCOPED_TRACE(c.modo);
    auto l =
        muestras({"--simultaneas", std::to_string(c.muestras), "erp", url(kHostERP, "/demora/1000"), c.modo});
    ASSERT_EQ(l.size(), static_cast<std::size_t>(c.muestras));
    std::sort(l.begin(), l.end(), [](const MuestraV2& a, const MuestraV2& b) { return a.FinUTC < b.FinUTC; });
    for (std::size_t i = 0; i < l.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_TRUE(l[i].OK) << l[i].FaseError;
      EXPECT_GE(l[i].TotalMs.value_or(-1), 1000);
      EXPECT_LT(l[i].TotalMs.value_or(1e9), c.totalesMax[i]);
      if (i >= static_cast<std::size_t>(c.limite)) {
        EXPECT_GE(diferenciaMs(l[i].FinUTC, l[i - c.limite].FinUTC), 1000);
      }
    }
  }
}

// Las peticiones llevan exactamente tres cabeceras además de Host, ofrecen h2 por ALPN (la de
// Windows solo HTTP/1.1) y no usan el proxy del entorno.
TEST_P(SondaHTTPEnBanco, CabecerasALPNYSinProxy) {
  const std::string proxy = std::string("http://") + kHostMudo.ip + ":443";
  const MuestraV2 m = una({"--fija", "erp", "nueva"}, {"https_proxy=" + proxy, "HTTPS_PROXY=" + proxy,
                                                       "ALL_PROXY=" + proxy, "all_proxy=" + proxy});
  EXPECT_TRUE(m.OK) << m.FaseError << " " << m.TipoError;
  const auto registro = banco_->registroPeticiones();
  ASSERT_EQ(registro.size(), 1u);
  const auto l = nlohmann::json::parse(registro[0], nullptr, false);
  ASSERT_TRUE(l.is_object()) << registro[0];
  const auto cabeceras = l.value("cabeceras", std::vector<std::string>{});
  const auto alpn = l.value("alpn", std::vector<std::string>{});
  EXPECT_EQ(cabeceras, (std::vector<std::string>{"Host: erp.trovak.test", "User-Agent: TrovakPulsometrix/2",
                                                 "Accept: */*", "Accept-Encoding: identity"}));
  const std::vector<std::string> ofrecidos =
      windows() ? std::vector<std::string>{"http/1.1"} : std::vector<std::string>{"h2", "http/1.1"};
  EXPECT_EQ(alpn, ofrecidos);
}

// Los cuatro destinos fijos por el único punto de entrada del planificador.
TEST_P(SondaHTTPEnBanco, DestinosFijos) {
  const auto l = muestras({"--fija", "erp", "nueva", "--fija", "estatico", "nueva", "--fija", "google",
                           "nueva", "--fija", "cloudflare", "nueva", "--fija", "erp", "reutilizada"});
  ASSERT_EQ(l.size(), 5u);
  const std::vector<std::pair<std::string, std::int64_t>> esperado = {
      {"erp", 200}, {"estatico", 200}, {"google", 204}, {"cloudflare", 200}, {"erp", 200}};
  for (std::size_t i = 0; i < l.size(); ++i) {
    SCOPED_TRACE(l[i].Destino);
    EXPECT_EQ(l[i].Destino, esperado[i].first);
    EXPECT_EQ(l[i].HTTPStatus, esperado[i].second);
    EXPECT_TRUE(l[i].OK);
    fasesCompletas(l[i]);
  }
}

// El fin del ciclo corta la petición al momento ("cancelado"); los plazos propios de la
// petición dan "timeout" con la fase en que estaba.
TEST_P(SondaHTTPEnBanco, CancelacionYPlazos) {
  struct CasoPlazo {
    std::string nombre;
    std::vector<std::string> ordenes;
    std::string fase, tipo;
    double totalMin, totalMax;
  };
  const std::vector<CasoPlazo> casos = {
      {"plazo del ciclo durante la espera",
       {"--plazo-ciclo", "1000", "--muestra", "erp", url(kHostERP, "/demora/3000"), "nueva"},
       "cancelado",
       "cancelado",
       990,
       1250},
      {"parada durante la espera",
       {"--cancelar-tras", "700", "--muestra", "erp", url(kHostERP, "/demora/3000"), "nueva"},
       "cancelado",
       "cancelado",
       690,
       950},
      {"parada durante la negociación TLS",
       {"--cancelar-tras", "500", "--muestra", "erp", url(kHostMudo, "/"), "nueva"},
       "cancelado",
       "cancelado",
       490,
       750},
      {"servidor mudo: plazo de la negociación TLS",
       {"--muestra", "erp", url(kHostMudo, "/"), "nueva"},
       "tls",
       "timeout",
       4990,
       5500},
      {"sin cabeceras a tiempo: espera",
       {"--muestra", "erp", url(kHostERP, "/demora/7000"), "nueva"},
       "espera",
       "timeout",
       4990,
       5500},
      {"plazo de 8 s de la petición durante la descarga",
       {"--muestra", "erp", url(kHostERP, "/goteo/100"), "nueva"},
       "descarga",
       "timeout",
       7990,
       8500},
  };
  for (const CasoPlazo& c : casos) {
    SCOPED_TRACE(c.nombre);
    const MuestraV2 m = una(c.ordenes);
    EXPECT_FALSE(m.OK);
    EXPECT_EQ(m.FaseError, c.fase);
    EXPECT_EQ(m.TipoError, c.tipo);
    EXPECT_FALSE(m.SYNCompatible);
    ASSERT_TRUE(m.TotalMs.has_value());
    EXPECT_GE(*m.TotalMs, c.totalMin);
    EXPECT_LE(*m.TotalMs, c.totalMax);
  }
}

// Un primer SYN perdido se reenvía a ~1 s: tcp_ms cerca de 1000, un solo intento y
// syn_compatible.
TEST_P(SondaHTTPEnBanco, PrimerSYNPerdido) {
  std::string error;
  ASSERT_TRUE(banco_->soltarPrimerSYN(kHostSYNPerdido.ip, 443, error)) << error;
  const MuestraV2 m = una(nueva(kHostSYNPerdido, "/v4/web/index.php"));
  EXPECT_TRUE(m.OK) << m.FaseError << " " << m.TipoError;
  ASSERT_TRUE(m.TCPMs.has_value());
  EXPECT_GE(*m.TCPMs, 850);
  EXPECT_LE(*m.TCPMs, 1450);
  EXPECT_EQ(m.IntentosTCP, 1);
  EXPECT_TRUE(m.SYNCompatible);
  // Otra muestra: la regla vuelve a soltar el primer SYN de cada conexión.
  const MuestraV2 otra = una(nueva(kHostSYNPerdido, "/v4/web/index.php"));
  EXPECT_TRUE(otra.SYNCompatible);
}

INSTANTIATE_TEST_SUITE_P(Linux, SondaHTTPEnBanco, ::testing::Values(Plataforma::linux));
INSTANTIATE_TEST_SUITE_P(Windows, SondaHTTPEnBanco, ::testing::Values(Plataforma::windows));

}  // namespace
}  // namespace trovak::pruebas
