// El programa de pruebas dentro del banco de red, el de Linux y pulsometrix.exe bajo wine64:
// su página, la guardia y la salida ordenada, y corridas de red reales de dos minutos cada
// 30 s contra los servidores de prueba, con la API local del programa como la usa la página.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../../apoyo/archivos.h"
#include "corrida_programa.h"
#include "plataforma/busqueda_edge.h"
#include "trovak/configuracion.h"

namespace trovak::pruebas {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;
using prueba::leerArchivo;

class CorridaRedEspacios : public ::testing::TestWithParam<Plataforma> {
 protected:
  static bool windows() { return GetParam() == Plataforma::windows; }

  void preparar(const std::string& modoERP) {
    if (auto motivo = BancoRed::motivoNoDisponible()) GTEST_SKIP() << *motivo;
    if (windows())
      if (auto motivo = BancoRed::motivoSinWindows()) GTEST_SKIP() << *motivo;
    std::string error;
    corrida_ = CorridaEnBanco::crear(modoERP, error, GetParam());
    ASSERT_TRUE(corrida_) << error;
    ASSERT_TRUE(corrida_->arrancarPrograma(error)) << error;
    // Bajo Wine el proceso del programa de Windows es el mismo que arrancó wine64.
    ASSERT_EQ(corrida_->nombreProceso(), windows() ? "pulsometrix.exe" : "pulsometrix");
  }

  json estado() {
    const auto r = corrida_->pedir("GET", "/api/v2/estado");
    EXPECT_TRUE(r && r->estado == 200);
    return r ? json::parse(r->cuerpo) : json();
  }

  // Inicia una corrida de 2 minutos cada 30 s y consulta el estado cada 5 s, como la
  // página, hasta que termina. Devuelve el número de ciclos visto en cada consulta en curso.
  std::vector<std::size_t> correr(bool ruta, bool mtu) {
    const json cuerpo = {{"duracion_min", 2}, {"intervalo_s", 30},          {"ruta", ruta},
                         {"mtu", mtu},        {"confirmar_medicion", true}, {"corrida_anterior", ""}};
    const auto r = corrida_->pedir("POST", "/api/v2/iniciar", cuerpo.dump());
    EXPECT_TRUE(r);
    if (!r) return {};
    EXPECT_EQ(r->estado, 200) << r->cuerpo;
    EXPECT_EQ(r->cuerpo, "{\"ok\":true}\n");
    std::vector<std::size_t> vistos;
    const auto limite = std::chrono::steady_clock::now() + 150s;
    while (std::chrono::steady_clock::now() < limite) {
      const json e = estado();
      if (!e.value("corriendo", false)) break;
      vistos.push_back(e["reporte"]["ciclos"].size());
      std::this_thread::sleep_for(5s);
    }
    EXPECT_FALSE(estado().value("corriendo", true)) << "la corrida no terminó a tiempo";
    return vistos;
  }

  // Exporta la corrida terminada y comprueba el nombre de la descarga.
  json exportar() {
    const json e = estado();
    const std::string corrida = e["reporte"]["corrida"], sesion = e["reporte"]["sesion"];
    const json cuerpo = {{"consentimiento", true}, {"corrida", corrida}};
    const auto r = corrida_->pedir("POST", "/api/v2/exportar", cuerpo.dump());
    EXPECT_TRUE(r);
    if (!r) return json();
    EXPECT_EQ(r->estado, 200) << r->cuerpo;
    EXPECT_EQ(r->cabeceras.at("content-disposition"),
              "attachment; filename=quelmar_" + sesion + "_" + corrida + ".json");
    exportado_ = r->cuerpo;
    return json::parse(r->cuerpo);
  }

  void anotarCifras(std::size_t ciclos) {
    const auto c = corrida_->cifras();
    ASSERT_TRUE(c);
    const double porCiclo = c->cpuMs / static_cast<double>(ciclos);
    RecordProperty("pico_residente_mib", std::to_string(c->picoResidenteMiB));
    RecordProperty("cpu_ms_por_ciclo", std::to_string(porCiclo));
    std::printf("programa: pico residente %.1f MiB, CPU %.0f ms en total, %.1f ms por ciclo\n",
                c->picoResidenteMiB, c->cpuMs, porCiclo);
  }

  // POST /api/salir: el programa contesta y termina en orden con código 0.
  void salir() {
    const auto r = corrida_->pedir("POST", "/api/salir");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->estado, 200);
    EXPECT_EQ(r->cuerpo, "{\"ok\":true}\n");
    EXPECT_EQ(corrida_->esperarSalida(15s), 0) << corrida_->registroDelPrograma();
  }

  std::unique_ptr<CorridaEnBanco> corrida_;
  std::string exportado_;  // texto de la última exportación, tal como llegó
};

// Fases de una muestra correcta: todas en una conexión nueva; sin DNS, TCP ni TLS en una
// conexión reutilizada.
void revisarMuestra(const json& m) {
  SCOPED_TRACE(m.dump());
  EXPECT_TRUE(m["ok"].get<bool>());
  EXPECT_FALSE(m.contains("fase_error"));
  const std::string destino = m["destino"];
  EXPECT_EQ(m["http_status"], destino == "google" ? 204 : 200);
  for (const char* fase : {"espera_ms", "ttfb_ms", "descarga_ms", "total_ms"})
    EXPECT_TRUE(m[fase].is_number()) << fase;
  const bool reusada = m["reusada"].get<bool>();
  for (const char* fase : {"dns_ms", "tcp_ms", "tls_ms"}) EXPECT_EQ(m[fase].is_number(), !reusada) << fase;
  EXPECT_EQ(m["intentos_tcp"], reusada ? 0 : 1);
  EXPECT_FALSE(m["syn_compatible"].get<bool>());
}

TEST_P(CorridaRedEspacios, PaginaGuardiaYSalidaOrdenada) {
  preparar("normal");
  if (IsSkipped() || HasFatalFailure()) return;
  const std::string puerto = std::to_string(corrida_->puerto());
  ASSERT_GT(corrida_->puerto(), 0);
  const std::string token = corrida_->token();
  const auto peticion = [&](const std::string& metodo, const std::string& destino, const std::string& host,
                            const std::string& cabeceras) {
    return corrida_->pedirCrudo(metodo + " " + destino + " HTTP/1.1\r\nHost: " + host + "\r\n" + cabeceras +
                                (metodo == "POST" ? "Content-Length: 0\r\n" : "") +
                                "Connection: close\r\n\r\n");
  };
  const std::string host = "127.0.0.1:" + puerto;

  // La página con el token en la dirección, tal como la abre el navegador.
  const auto pagina = peticion("GET", "/?t=" + token, host, "");
  ASSERT_TRUE(pagina);
  EXPECT_EQ(pagina->estado, 200);
  EXPECT_EQ(pagina->cabeceras.at("content-type"), "text/html; charset=utf-8");
  EXPECT_EQ(pagina->cabeceras.at("cache-control"), "no-store");
  EXPECT_EQ(pagina->cuerpo, leerArchivo(TROVAK_PAGINA));

  const auto hola = corrida_->pedir("GET", "/api/hola");
  ASSERT_TRUE(hola);
  EXPECT_EQ(hola->estado, 200);
  EXPECT_EQ(hola->cuerpo, config::textoHola);

  // Los avisos de terceros nombran lo que lleva el ejecutable de cada sistema.
  const auto licencias = corrida_->pedir("GET", "/api/licencias");
  ASSERT_TRUE(licencias);
  const std::string aviso = json::parse(licencias->cuerpo).value("aviso", "");
  EXPECT_EQ(aviso.find("MinGW-w64") != std::string::npos, windows()) << aviso;
  EXPECT_EQ(aviso.find("libcurl") != std::string::npos, !windows()) << aviso;

  // En Windows el programa lleva su navegador privado, pero el prefijo de Wine del banco no
  // tiene Microsoft Edge: la medición del ingreso no se ofrece y el motivo lo nombra.
  if (windows()) {
    const auto once = corrida_->pedir("GET", "/api/v22/estado");
    ASSERT_TRUE(once);
    const json estado = json::parse(once->cuerpo);
    EXPECT_EQ(estado.value("soportado", true), false) << once->cuerpo;
    EXPECT_EQ(estado.value("motivo", ""), plataforma::kSinEdge) << once->cuerpo;
  }

  // Las negativas de la guardia: otro host, sin token, token ajeno, salir sin token.
  const std::string kHost = "host no permitido\n";
  const std::string kToken = "Abra el programa desde su acceso directo.\n";
  struct Caso {
    const char* nombre;
    std::string metodo, destino, host, cabeceras, cuerpo;
  };
  const Caso casos[] = {
      {"otro nombre", "GET", "/api/hola", "trovak.example:" + puerto, "X-Token: " + token + "\r\n", kHost},
      {"host sin puerto", "GET", "/?t=" + token, "127.0.0.1", "", kHost},
      {"sin token", "GET", "/", host, "", kToken},
      {"token ajeno", "GET", "/api/hola", host, "X-Token: " + std::string(36, '0') + "\r\n", kToken},
      {"t en la API", "GET", "/api/v2/estado?t=" + token, host, "", kToken},
      {"salir sin token", "POST", "/api/salir", host, "", kToken},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    const auto r = peticion(c.metodo, c.destino, c.host, c.cabeceras);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->estado, 403);
    EXPECT_EQ(r->cuerpo, c.cuerpo);
  }
  EXPECT_FALSE(corrida_->esperarSalida(100ms)) << "una negativa no debe cerrar el programa";

  salir();
  EXPECT_FALSE(std::filesystem::exists(corrida_->carpetaDatos() / "instancia.json"));
  const std::string log = corrida_->registroDelPrograma();
  EXPECT_NE(log.find("interfaz en http://127.0.0.1:" + puerto + "\n"), std::string::npos) << log;
  EXPECT_NE(log.find("programa cerrado\n"), std::string::npos) << log;
  EXPECT_EQ(log.find(token), std::string::npos);
}

TEST_P(CorridaRedEspacios, CorridaCompletaSinAnomalia) {
  preparar("normal");
  if (IsSkipped() || HasFatalFailure()) return;
  const std::vector<std::size_t> vistos = correr(true, true);
  // El estado muestra los ciclos según llegan: varias cuentas distintas mientras corre.
  const std::set<std::size_t> distintos(vistos.begin(), vistos.end());
  EXPECT_GE(distintos.size(), 3u);
  EXPECT_TRUE(std::is_sorted(vistos.begin(), vistos.end()));

  const json x = exportar();
  ASSERT_TRUE(x.is_object());
  EXPECT_EQ(x["estado"], "completado");
  EXPECT_TRUE(x.contains("fin_utc"));
  EXPECT_TRUE(x["consentimiento_exportacion"].get<bool>());
  EXPECT_TRUE(x.contains("exportado_utc"));
  // Una comprobación rechazada deja su motivo en el registro del programa.
  EXPECT_EQ(x["reloj_inicio"]["estado"], "estimado_ntp") << x["reloj_inicio"].dump() << "\n"
                                                         << corrida_->registroDelPrograma();
  EXPECT_EQ(x["reloj_fin"]["estado"], "estimado_ntp") << x["reloj_fin"].dump() << "\n"
                                                      << corrida_->registroDelPrograma();

  ASSERT_EQ(x["ciclos"].size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    const json& c = x["ciclos"][i];
    SCOPED_TRACE("ciclo " + std::to_string(i + 1));
    EXPECT_EQ(c["numero"], i + 1);
    std::vector<std::string> claves;
    for (const json& m : c["muestras"]) {
      claves.push_back(m["destino"].get<std::string>() + "/" + m["modo"].get<std::string>());
      revisarMuestra(m);
    }
    EXPECT_EQ(claves, (std::vector<std::string>{"cloudflare/nueva", "erp/nueva", "erp/reutilizada",
                                                "estatico/nueva", "google/nueva"}));
    // La conexión mantenida se abre en el primer ciclo y se reutiliza en los siguientes.
    EXPECT_EQ(c["muestras"][2]["reusada"].get<bool>(), i > 0);
    EXPECT_EQ(c["red"]["tipo"], "cable");
    EXPECT_EQ(c["red"]["gateway"]["estado"], "medido") << c["red"].dump();
    EXPECT_EQ(c["red"]["eco_erp"]["estado"], "medido") << c["red"].dump();
  }
  ASSERT_GE(x["rutas"].size(), 1u);
  EXPECT_EQ(x["rutas"][0]["estado"], "completa") << x["rutas"][0].dump();
  EXPECT_EQ(x["mtu"]["estado"], "estimacion") << x["mtu"].dump();
  EXPECT_EQ(x["diagnostico"]["categoria"], "sin_anomalia_observada") << x["diagnostico"].dump();

  anotarCifras(x["ciclos"].size());
  std::printf("informe exportado: %s", exportado_.c_str());
  salir();
}

TEST_P(CorridaRedEspacios, PrimerByteLentoDelERPApuntaAlServidor) {
  // La página del ERP tarda 800 ms en su primer byte; la hoja de estilo y los controles no.
  preparar("erp-lento:800");
  if (IsSkipped() || HasFatalFailure()) return;
  correr(false, false);
  const json x = exportar();
  ASSERT_TRUE(x.is_object());
  EXPECT_EQ(x["estado"], "completado");
  ASSERT_EQ(x["ciclos"].size(), 4u);
  for (const json& c : x["ciclos"]) {
    for (const json& m : c["muestras"]) {
      SCOPED_TRACE(m.dump());
      EXPECT_TRUE(m["ok"].get<bool>());
      if (m["destino"] == "erp") {
        EXPECT_GE(m["espera_ms"].get<double>(), 800);
      } else {
        EXPECT_LT(m["espera_ms"].get<double>(), 500);
      }
    }
  }
  EXPECT_FALSE(x.contains("mtu"));
  EXPECT_TRUE(x["rutas"].empty());
  EXPECT_EQ(x["diagnostico"]["categoria"], "servidor_o_aplicacion_posible") << x["diagnostico"].dump();
  salir();
}

INSTANTIATE_TEST_SUITE_P(Linux, CorridaRedEspacios, ::testing::Values(Plataforma::linux));
INSTANTIATE_TEST_SUITE_P(Windows, CorridaRedEspacios, ::testing::Values(Plataforma::windows));

}  // namespace
}  // namespace trovak::pruebas
