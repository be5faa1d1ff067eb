// Sondas de red local, eco ICMP, ruta, MTU y reloj con los servicios reales del sistema,
// dentro del banco de red. Sobre la topología del banco cada prueba añade:
//   - en el servidor, dos direcciones públicas para los hosts del ERP y del NTP (el cliente
//     las resuelve detrás de las privadas del banco: se prueba que se elige la pública);
//   - en el router, la ruta a ellas, una red que descarta en silencio (blackhole), ninguna
//     ruta a 198.20.4.0/24 (inalcanzable), sin límite de mensajes ICMP de error (con
//     icmp_ratemask; icmp_ratelimit=0 vaciaría el cubo que comparte con los avisos de "sin
//     ruta"), y el enlace hacia el servidor con MTU 1280.
// Nada de esto sale de los espacios del banco.
//
// Cada caso corre con el programa de sondas de Linux y con su gemelo de Windows bajo wine64
// (Linux/…, Windows/…; los de Windows se saltan sin TROVAK_WINDOWS_PRUEBAS). Lo que Wine no
// puede mostrar como Windows se dice en el caso.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "banco_red.h"

namespace trovak::pruebas {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;

constexpr const char* kERPPublica = "198.20.2.10";
constexpr const char* kNTPPublica = "198.20.2.13";
constexpr const char* kSilenciosa = "198.20.3.1";    // el router la descarta sin avisar
constexpr const char* kInalcanzable = "198.20.4.1";  // el router no tiene ruta

// Cómo puede abrir sockets ICMP el proceso de la sonda.
enum class Permiso {
  crudo,   // root con CAP_NET_RAW; el sistema no deja usar sockets ping a su grupo
  ping,    // sin CAP_NET_RAW; el sistema deja usar sockets ping a cualquier grupo
  ninguno  // sin CAP_NET_RAW y sin sockets ping
};

// Con qué programa y con qué permiso corre la sonda. El gemelo de Windows usa el servicio de
// eco del sistema, que no pide privilegios en Windows: solo se corre como root.
struct Variante {
  Plataforma plataforma;
  Permiso permiso;
};

std::string nombreVariante(const ::testing::TestParamInfo<Variante>& i) {
  return i.param.permiso == Permiso::crudo ? "crudo" : i.param.permiso == Permiso::ping ? "ping" : "ninguno";
}

class SondasRedEspacios : public ::testing::TestWithParam<Variante> {
 protected:
  void SetUp() override {
    if (auto motivo = BancoRed::motivoNoDisponible()) GTEST_SKIP() << *motivo;
    if (windows())
      if (auto motivo = BancoRed::motivoSinWindows()) GTEST_SKIP() << *motivo;
    std::string error;
    banco_ = BancoRed::crear(error);
    ASSERT_TRUE(banco_) << error;
    ASSERT_TRUE(preparar(error)) << error;
  }

  bool en(const std::string& espacio, const std::vector<std::string>& argv, std::string& error) {
    const ResultadoProceso r = banco_->ejecutar(espacio, argv, 10s);
    if (r.codigo == 0) return true;
    error = "falló en " + espacio + ":";
    for (const auto& a : argv) error += " " + a;
    return false;
  }

  bool preparar(std::string& error) {
    const std::string cli = banco_->cliente(), rut = banco_->router(), srv = banco_->servidor();
    const bool ok = en(srv, {"ip", "addr", "add", std::string(kERPPublica) + "/32", "dev", "srv0"}, error) &&
                    en(srv, {"ip", "addr", "add", std::string(kNTPPublica) + "/32", "dev", "srv0"}, error) &&
                    en(rut, {"ip", "route", "add", "198.20.2.0/24", "via", kIPServidor}, error) &&
                    en(rut, {"ip", "route", "add", "blackhole", "198.20.3.0/24"}, error) &&
                    en(rut, {"sysctl", "-qw", "net.ipv4.icmp_ratemask=0"}, error) &&
                    en(rut, {"ip", "link", "set", "rut1", "mtu", "1280"}, error) &&
                    en(srv, {"ip", "link", "set", "srv0", "mtu", "1280"}, error);
    if (!ok) return false;
    std::ofstream hosts(std::filesystem::path("/etc/netns") / cli / "hosts", std::ios::app);
    hosts << kERPPublica << " erp.trovak.test\n" << kNTPPublica << " ntp.trovak.test\n";
    if (!hosts) error = "no se pudo completar el archivo hosts del cliente";
    return static_cast<bool>(hosts);
  }

  bool windows() const { return GetParam().plataforma == Plataforma::windows; }

  // Corre la sonda de la variante en el cliente y lee su línea JSON.
  json sonda(const std::vector<std::string>& args) { return sonda(args, GetParam().permiso); }
  json sonda(const std::vector<std::string>& args, Permiso permiso) {
    std::string error;
    std::vector<std::string> argv;
    if (windows()) {
      argv = banco_->ordenWindows("sonda_red_prueba", error);
      EXPECT_FALSE(argv.empty()) << error;
      if (argv.empty()) return json();
    } else {
      const std::string rango = permiso == Permiso::ping ? "0 2147483647" : "1 0";
      EXPECT_TRUE(en(banco_->cliente(), {"sysctl", "-qw", "net.ipv4.ping_group_range=" + rango}, error))
          << error;
      if (permiso != Permiso::crudo) argv = {"setpriv", "--bounding-set=-net_raw", "--inh-caps=-net_raw"};
      argv.push_back(TROVAK_SONDA_RED_PRUEBA);
    }
    argv.insert(argv.end(), args.begin(), args.end());
    // Bajo Wine el primer gemelo de un banco arranca su wineserver (unos segundos).
    const ResultadoProceso r = banco_->ejecutar(banco_->cliente(), argv, windows() ? 60s : 30s);
    EXPECT_EQ(r.codigo, 0) << "sonda " << args.front() << " terminó mal; salida: " << r.salida;
    try {
      return json::parse(r.salida);
    } catch (const std::exception& e) {
      ADD_FAILURE() << "salida no JSON: " << r.salida;
      return json();
    }
  }

  // Wine envía sus ecos con no fragmentar solo mientras el núcleo del cliente no conoce la MTU
  // del camino; una vez aprendida, los fragmenta. Antes de cada caso de MTU del gemelo se
  // olvida lo aprendido, como si fuera el primer eco grande.
  void olvidarMTUAprendida() {
    if (!windows()) return;
    std::string error;
    EXPECT_TRUE(en(banco_->cliente(), {"ip", "route", "flush", "cache"}, error)) << error;
  }

  std::unique_ptr<BancoRed> banco_;
};

class EcosPorPermiso : public SondasRedEspacios {};

TEST_P(EcosPorPermiso, PalabrasDeResultado) {
  struct Caso {
    const char* nombre;
    std::vector<std::string> args;
    const char* estado;
    std::optional<bool> conRTT;  // nada: según llegue mensaje ICMP o sea un error local
  } casos[] = {
      {"eco al servidor", {"eco", kIPServidor, "0", "32", "0"}, "ok", true},
      {"eco a la puerta de enlace", {"eco", kIPRouterCliente, "0", "32", "0"}, "ok", true},
      {"dirección que nadie contesta", {"eco", kSilenciosa, "0", "32", "0"}, "sin_respuesta", false},
      {"TTL 1 a través del router", {"eco", kERPPublica, "1", "32", "0"}, "ttl_expirado", true},
      {"sin ruta en el router", {"eco", kInalcanzable, "0", "32", "0"}, "inalcanzable", true},
      {"cabe justo en el enlace de 1280", {"eco", kERPPublica, "0", "1252", "1"}, "ok", true},
      {"no cabe y no se puede fragmentar",
       {"eco", kERPPublica, "0", "1432", "1"},
       "demasiado_grande",
       std::nullopt},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    if (c.args.back() == "1") olvidarMTUAprendida();
    const auto inicio = std::chrono::steady_clock::now();
    const json r = sonda(c.args);
    const auto duracion = std::chrono::steady_clock::now() - inicio;
    EXPECT_EQ(r.value("estado", ""), c.estado) << r.dump();
    if (c.conRTT == false || (!c.conRTT && r["rtt_ms"].is_null())) {
      EXPECT_TRUE(r["rtt_ms"].is_null()) << r.dump();
    } else {
      ASSERT_TRUE(r["rtt_ms"].is_number()) << r.dump();
      EXPECT_EQ(r["rtt_ms"].get<double>(), std::floor(r["rtt_ms"].get<double>())) << "ms enteros";
      EXPECT_LT(r["rtt_ms"].get<double>(), 700);
    }
    if (std::string(c.estado) == "sin_respuesta") {
      EXPECT_GE(duracion, 700ms) << "espera entera de 700 ms";
    }
  }
}

TEST_P(EcosPorPermiso, SinNoFragmentarElRouterParteElEco) {
  if (windows())
    GTEST_SKIP()
        << "Wine deja en sus ecos sin no fragmentar el descubrimiento de MTU de Linux: el primer eco grande hacia un camino de MTU menor sale con la marca y vuelve como demasiado_grande; Windows lo enviaría sin ella y el router lo partiría";
  const json r = sonda({"eco", kIPServidor, "0", "1472", "0"});
  EXPECT_EQ(r.value("estado", ""), "ok") << r.dump();
  EXPECT_TRUE(r["rtt_ms"].is_number()) << r.dump();
}

TEST_P(EcosPorPermiso, RutaYMTUHaciaElERP) {
  const json ruta = sonda({"ruta"});
  EXPECT_EQ(ruta.value("estado", ""), "completa") << ruta.dump();
  EXPECT_TRUE(ruta.value("llego_destino", false));
  ASSERT_EQ(ruta["saltos"].size(), 2u) << "el router y el servidor: " << ruta.dump();
  EXPECT_EQ(ruta["saltos"][0]["numero"], 1);
  EXPECT_EQ(ruta["saltos"][0]["estado"], "ttl_expirado");
  EXPECT_EQ(ruta["saltos"][1]["numero"], 2);
  EXPECT_EQ(ruta["saltos"][1]["estado"], "ok");

  olvidarMTUAprendida();
  const json mtu = sonda({"mtu"});
  EXPECT_EQ(mtu.value("estado", ""), "estimacion") << mtu.dump();
  EXPECT_EQ(mtu["min_confirmado_bytes"], 1280) << mtu.dump();
  EXPECT_EQ(mtu["max_excluido_bytes"], 1460) << mtu.dump();
  ASSERT_EQ(mtu["sondas"].size(), 3u) << mtu.dump();
  EXPECT_EQ(mtu["sondas"][2]["estado"], "demasiado_grande");

  // Un recorrido hacia una red que calla se para al quinto salto mudo seguido.
  const json muda = sonda({"ruta-a", kSilenciosa});
  EXPECT_EQ(muda.value("estado", ""), "inconclusa") << muda.dump();
  ASSERT_EQ(muda["saltos"].size(), 5u) << muda.dump();
  for (const auto& s : muda["saltos"]) EXPECT_EQ(s["estado"], "sin_respuesta");
}

INSTANTIATE_TEST_SUITE_P(Linux, EcosPorPermiso,
                         ::testing::Values(Variante{Plataforma::linux, Permiso::crudo},
                                           Variante{Plataforma::linux, Permiso::ping}),
                         nombreVariante);
INSTANTIATE_TEST_SUITE_P(Windows, EcosPorPermiso,
                         ::testing::Values(Variante{Plataforma::windows, Permiso::crudo}), nombreVariante);

TEST_P(SondasRedEspacios, RedLocalDelCliente) {
  const json candidatos = sonda({"candidatos"});
  ASSERT_EQ(candidatos.size(), 1u) << candidatos.dump();
  EXPECT_EQ(candidatos[0]["tipo"], "cable") << "una interfaz veth es Ethernet";
  EXPECT_EQ(candidatos[0]["gateway"], kIPRouterCliente);
  // La velocidad es la que el sistema da para la interfaz (o ninguna si no la conoce). Wine da
  // 0 bit/s para toda interfaz: el gemelo no tiene velocidad, aunque Windows sí la daría.
  const ResultadoProceso vel = banco_->ejecutar(banco_->cliente(), {"cat", "/sys/class/net/cli0/speed"}, 5s);
  json esperada = nullptr;
  if (!windows() && vel.codigo == 0 && std::stoll(vel.salida) > 0) esperada = std::stoll(vel.salida);
  EXPECT_EQ(candidatos[0]["velocidad_mbps"], esperada);

  const json resuelta = sonda({"resolver", "erp.trovak.test"});
  EXPECT_EQ(resuelta["ip"], kERPPublica) << "la primera pública, tras la privada del banco";
  EXPECT_TRUE(sonda({"resolver", "no-existe.trovak.test"})["ip"].is_null());

  const json red = sonda({"red"});
  EXPECT_EQ(red.value("tipo", ""), "cable") << red.dump();
  EXPECT_EQ(red["velocidad_mbps"], esperada);
  EXPECT_TRUE(red["senal_pct"].is_null());
  EXPECT_EQ(red["gateway"]["estado"], "medido") << red.dump();
  EXPECT_EQ(red["gateway"]["intentos"], 4);
  EXPECT_EQ(red["gateway"]["respuestas"], 4);
  EXPECT_EQ(red["eco_erp"]["estado"], "medido") << red.dump();
  EXPECT_EQ(red["eco_erp"]["muestras"].size(), 4u);

  // Sin interfaces inalámbricas no hay señal (bajo Wine, netsh no imprime nada).
  EXPECT_TRUE(sonda({"wifi"})["senal_pct"].is_null());

  // Una segunda ruta por defecto (por otra interfaz activa) hace la red ambigua.
  std::string error;
  ASSERT_TRUE(
      en(banco_->cliente(), {"ip", "link", "add", "otra0", "type", "veth", "peer", "name", "otra1"}, error) &&
      en(banco_->cliente(), {"ip", "addr", "add", "198.18.9.2/24", "dev", "otra0"}, error) &&
      en(banco_->cliente(), {"ip", "link", "set", "otra1", "up"}, error) &&
      en(banco_->cliente(), {"ip", "link", "set", "otra0", "up"}, error) &&
      en(banco_->cliente(), {"ip", "route", "add", "default", "via", "198.18.9.1", "metric", "500"}, error))
      << error;
  EXPECT_EQ(sonda({"candidatos"}).size(), 2u);
  const json ambigua = sonda({"red"});
  EXPECT_EQ(ambigua.value("tipo", ""), "ambigua") << ambigua.dump();
  EXPECT_TRUE(ambigua["velocidad_mbps"].is_null());
  EXPECT_EQ(ambigua["gateway"]["estado"], "sin_gateway");
  EXPECT_EQ(ambigua["gateway"]["intentos"], 0);
}

TEST_P(SondasRedEspacios, ResolucionAcotadaADosSegundos) {
  // Un DNS que nunca contesta: el cliente consulta 127.0.0.1:53 de su propio espacio, donde
  // un socket abierto recibe la consulta y calla. El resolutor del sistema esperaría 5 s;
  // la sonda, 2 s.
  const std::filesystem::path etc = std::filesystem::path("/etc/netns") / banco_->cliente();
  {
    std::ofstream nss(etc / "nsswitch.conf", std::ios::trunc);
    nss << "hosts: files dns\n";
    std::ofstream resolv(etc / "resolv.conf", std::ios::trunc);
    resolv << "nameserver 127.0.0.1\noptions timeout:5 attempts:1\n";
    ASSERT_TRUE(nss && resolv);
  }
  std::string error;
  ASSERT_GT(banco_->iniciar(banco_->cliente(), {TROVAK_SONDA_RED_PRUEBA, "callar-udp", "127.0.0.1", "53"},
                            "listo", 5s, error),
            0)
      << error;

  // Los nombres del archivo hosts siguen resolviéndose al momento (y, con el gemelo, así
  // arranca Wine en el banco antes de medir).
  EXPECT_EQ(sonda({"resolver", "erp.trovak.test"})["ip"], kERPPublica);
  const auto inicio = std::chrono::steady_clock::now();
  const json r = sonda({"resolver", "lento.trovak.test"});
  const auto duracion = std::chrono::steady_clock::now() - inicio;
  EXPECT_TRUE(r["ip"].is_null()) << r.dump();
  EXPECT_GE(duracion, 1900ms);
  EXPECT_LT(duracion, 4s) << "no espera al resolutor del sistema";
}

TEST_P(SondasRedEspacios, SinSocketsICMPNoDisponible) {
  if (windows())
    GTEST_SKIP()
        << "en Windows el servicio de eco no pide privilegios; Wine lo sirve con sockets de Linux y un proceso sin ellos no muestra ningún caso de Windows";
  const json gw = sonda({"gateway", kIPRouterCliente}, Permiso::ninguno);
  EXPECT_EQ(gw.value("estado", ""), "no_disponible") << gw.dump();
  EXPECT_EQ(gw["intentos"], 1);
  const json ruta = sonda({"ruta"}, Permiso::ninguno);
  EXPECT_EQ(ruta.value("estado", ""), "no_disponible") << ruta.dump();
  EXPECT_EQ(ruta["saltos"].size(), 1u);
  const json mtu = sonda({"mtu"}, Permiso::ninguno);
  EXPECT_EQ(mtu.value("estado", ""), "no_disponible") << mtu.dump();
  EXPECT_EQ(mtu["sondas"].size(), 1u);
  EXPECT_TRUE(mtu["min_confirmado_bytes"].is_null());
}

TEST_P(SondasRedEspacios, RelojContraServidorNTP) {
  // chrony como servidor NTP dentro del servidor del banco: -x para que nunca toque el
  // reloj, sin fuentes propias, sin socket de órdenes y con su configuración en la carpeta
  // del banco.
  const std::filesystem::path dir = banco_->carpeta();
  {
    std::ofstream conf(dir / "chrony.conf");
    conf << "local stratum 10\nallow all\ncmdport 0\nbindcmdaddress /\npidfile "
         << (dir / "chronyd.pid").string() << "\n";
    ASSERT_TRUE(conf) << "no se pudo escribir chrony.conf";
  }
  std::string error;
  const pid_t chrony = banco_->iniciar(
      banco_->servidor(),
      {"chronyd", "-x", "-d", "-L", "2", "-u", "root", "-f", (dir / "chrony.conf").string()}, "", 5s, error);
  ASSERT_GT(chrony, 0) << error;
  bool escucha = false;
  for (int i = 0; i < 50 && !escucha; ++i) {
    const ResultadoProceso ss =
        banco_->ejecutar(banco_->servidor(), {"ss", "-Hunl", "sport", "=", ":123"}, 5s);
    escucha = ss.codigo == 0 && !ss.salida.empty();
    if (!escucha) std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(escucha) << "chronyd no abrió el puerto 123";

  const json bien = sonda({"reloj"});
  EXPECT_EQ(bien.value("estado", ""), "estimado_ntp") << bien.dump();
  ASSERT_TRUE(bien["offset_ms"].is_number()) << bien.dump();
  EXPECT_LT(std::abs(bien["offset_ms"].get<double>()), 50) << "el mismo reloj a ambos lados";
  ASSERT_TRUE(bien["incertidumbre_ms"].is_number());
  EXPECT_GE(bien["incertidumbre_ms"].get<double>(), 0);
  EXPECT_LT(bien["incertidumbre_ms"].get<double>(), 100);

  // Con el servidor detenido (su socket sigue abierto y nadie contesta) no hay respuesta en
  // los 2,5 s: "sin_verificar" sin números.
  ASSERT_EQ(kill(chrony, SIGSTOP), 0);
  const auto inicio = std::chrono::steady_clock::now();
  const json mudo = sonda({"reloj"});
  const auto duracion = std::chrono::steady_clock::now() - inicio;
  kill(chrony, SIGCONT);
  EXPECT_EQ(mudo.value("estado", ""), "sin_verificar") << mudo.dump();
  EXPECT_TRUE(mudo["offset_ms"].is_null());
  EXPECT_TRUE(mudo["incertidumbre_ms"].is_null());
  EXPECT_GE(duracion, 2s);
  EXPECT_LT(duracion, 4s);
  banco_->parar(chrony);
}

INSTANTIATE_TEST_SUITE_P(Linux, SondasRedEspacios,
                         ::testing::Values(Variante{Plataforma::linux, Permiso::crudo}), nombreVariante);
INSTANTIATE_TEST_SUITE_P(Windows, SondasRedEspacios,
                         ::testing::Values(Variante{Plataforma::windows, Permiso::crudo}), nombreVariante);

}  // namespace
}  // namespace trovak::pruebas
