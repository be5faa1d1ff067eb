// Fidelidad y coste de la sonda HTTPS, medidos en el banco de red (espacios de red; root).
// - Fidelidad: un servidor que demora 200 ms su respuesta TLS y 300 ms el primer byte;
//   20 muestras de la sonda y 20 de `curl -w` intercaladas contra el mismo servidor.
//   Contadores: error absoluto mediano de tls_ms y espera_ms frente a 200 y 300 ms, y
//   diferencia de medianas sonda − curl de tcp (connect − namelookup), tls (appconnect −
//   connect) y ttfb (starttransfer); y el error de curl frente a las mismas demoras
//   (appconnect − connect, starttransfer − pretransfer).
// - Coste: tiempo de CPU por muestra (mediana de 20) y memoria residente máxima del proceso
//   tras una muestra y tras veinte.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "banco_red.h"
#include "red/decodificar.h"
#include "red/reporte_json.h"

using namespace trovak;
using namespace trovak::pruebas;
using namespace std::chrono_literals;

namespace {

double mediana(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::unique_ptr<BancoRed> prepararBanco(benchmark::State& state) {
  if (auto motivo = BancoRed::motivoNoDisponible()) {
    state.SkipWithError(motivo->c_str());
    return nullptr;
  }
  std::string error;
  auto banco = BancoRed::crear(error);
  if (!banco || !banco->iniciarServidoresHTTPS(error, 200)) {
    state.SkipWithError(("banco de red: " + error).c_str());
    return nullptr;
  }
  return banco;
}

std::vector<MuestraV2> leerMuestras(const std::string& salida) {
  std::vector<MuestraV2> l;
  std::istringstream s(salida);
  for (std::string linea; std::getline(s, linea);) {
    if (linea.empty() || linea[0] != '{') continue;
    MuestraV2 m;
    if (documentoCompleto(leerDocumentoJSON(linea, m))) l.push_back(m);
  }
  return l;
}

void BM_FidelidadHTTPV2(benchmark::State& state) {
  auto banco = prepararBanco(state);
  if (!banco) return;
  const std::string url = std::string("https://") + kHostTLSLento.nombre + "/demora/300";
  std::vector<double> errTLS, errEspera, tcp, tls, ttfb, curlTCP, curlTLS, curlTTFB, curlErrTLS,
      curlErrEspera;
  for (auto _ : state) {
    for (int i = 0; i < 20; ++i) {
      const auto r = banco->ejecutar(banco->cliente(),
                                     {TROVAK_MUESTRA_HTTP_PRUEBA, "--muestra", "erp", url, "nueva"}, 30s);
      for (const MuestraV2& m : leerMuestras(r.salida)) {
        if (!m.OK || !m.TLSMs || !m.EsperaMs || !m.TCPMs || !m.TTFBMs) continue;
        errTLS.push_back(std::abs(*m.TLSMs - 200));
        errEspera.push_back(std::abs(*m.EsperaMs - 300));
        tcp.push_back(*m.TCPMs);
        tls.push_back(*m.TLSMs);
        ttfb.push_back(*m.TTFBMs);
      }
      const auto c = banco->ejecutar(
          banco->cliente(),
          {"curl", "-s", "-o", "/dev/null", "--noproxy", "*", "--cacert", rutaCAPruebas(), "-w",
           "%{time_namelookup} %{time_connect} %{time_appconnect} %{time_pretransfer} %{time_starttransfer}",
           url},
          30s);
      std::istringstream s(c.salida);
      double dns = 0, con = 0, app = 0, pre = 0, st = 0;
      if (c.codigo == 0 && (s >> dns >> con >> app >> pre >> st)) {
        curlTCP.push_back((con - dns) * 1000);
        curlTLS.push_back((app - con) * 1000);
        curlTTFB.push_back(st * 1000);
        curlErrTLS.push_back(std::abs((app - con) * 1000 - 200));
        curlErrEspera.push_back(std::abs((st - pre) * 1000 - 300));
      }
    }
  }
  state.counters["muestras"] = static_cast<double>(tls.size());
  state.counters["muestras_curl"] = static_cast<double>(curlTLS.size());
  state.counters["err_med_tls_ms"] = mediana(errTLS);
  state.counters["err_med_espera_ms"] = mediana(errEspera);
  state.counters["med_tls_ms"] = mediana(tls);
  // El mismo error de curl frente a las demoras del servidor: lo que comparten ambos es
  // trabajo real de la negociación y del servidor, no error de medida de la sonda.
  state.counters["curl_err_med_tls_ms"] = mediana(curlErrTLS);
  state.counters["curl_err_med_espera_ms"] = mediana(curlErrEspera);
  state.counters["dif_tcp_vs_curl_ms"] = mediana(tcp) - mediana(curlTCP);
  state.counters["dif_tls_vs_curl_ms"] = mediana(tls) - mediana(curlTLS);
  state.counters["dif_ttfb_vs_curl_ms"] = mediana(ttfb) - mediana(curlTTFB);
}
BENCHMARK(BM_FidelidadHTTPV2)->Iterations(1)->Unit(benchmark::kMillisecond);

// Fidelidad de la sonda de Windows (Schannel y Beast) bajo Wine frente a la de Linux, con el
// gemelo de muestra_http_prueba de la compilación que nombra TROVAK_WINDOWS_PRUEBAS: 10 muestras
// de cada una, intercaladas, contra el servidor que demora 200 ms su respuesta TLS y 300 ms el
// primer byte. Contadores: medianas por fase (dns, tcp, tls, espera, total) de cada una y
// error absoluto mediano de tls y espera frente a las demoras. El DNS es el archivo hosts del
// banco (no hay demora impuesta). La primera muestra de Windows de cada banco arranca además el
// wineserver: no se cuenta.
void BM_FidelidadWindowsHTTPV2(benchmark::State& state) {
  if (auto motivo = BancoRed::motivoSinWindows()) {
    state.SkipWithError(motivo->c_str());
    return;
  }
  auto banco = prepararBanco(state);
  if (!banco) return;
  std::string error;
  const std::vector<std::string> gemelo = banco->ordenWindows("muestra_http_prueba", error);
  if (gemelo.empty()) {
    state.SkipWithError(error.c_str());
    return;
  }
  const std::string url = std::string("https://") + kHostTLSLento.nombre + "/demora/300";
  struct Fases {
    std::vector<double> dns, tcp, tls, espera, total, errTLS, errEspera;
  };
  Fases linux, windows;
  auto tomar = [&](std::vector<std::string> argv, Fases& f) {
    argv.insert(argv.end(), {"--muestra", "erp", url, "nueva"});
    for (const MuestraV2& m : leerMuestras(banco->ejecutar(banco->cliente(), argv, 60s).salida)) {
      if (!m.OK || !m.DNSMs || !m.TCPMs || !m.TLSMs || !m.EsperaMs || !m.TotalMs) continue;
      f.dns.push_back(*m.DNSMs);
      f.tcp.push_back(*m.TCPMs);
      f.tls.push_back(*m.TLSMs);
      f.espera.push_back(*m.EsperaMs);
      f.total.push_back(*m.TotalMs);
      f.errTLS.push_back(std::abs(*m.TLSMs - 200));
      f.errEspera.push_back(std::abs(*m.EsperaMs - 300));
    }
  };
  for (auto _ : state) {
    Fases arranque;
    tomar(gemelo, arranque);
    for (int i = 0; i < 10; ++i) {
      tomar({TROVAK_MUESTRA_HTTP_PRUEBA}, linux);
      tomar(gemelo, windows);
    }
  }
  for (auto& [nombre, f] : {std::pair<const char*, Fases&>{"linux", linux}, {"windows", windows}}) {
    const std::string p = nombre;
    state.counters[p + "_muestras"] = static_cast<double>(f.tls.size());
    state.counters[p + "_dns_ms"] = mediana(f.dns);
    state.counters[p + "_tcp_ms"] = mediana(f.tcp);
    state.counters[p + "_tls_ms"] = mediana(f.tls);
    state.counters[p + "_espera_ms"] = mediana(f.espera);
    state.counters[p + "_total_ms"] = mediana(f.total);
    state.counters[p + "_err_tls_ms"] = mediana(f.errTLS);
    state.counters[p + "_err_espera_ms"] = mediana(f.errEspera);
  }
}
BENCHMARK(BM_FidelidadWindowsHTTPV2)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_CosteMuestraHTTPV2(benchmark::State& state) {
  auto banco = prepararBanco(state);
  if (!banco) return;
  std::vector<std::string> argv = {TROVAK_MUESTRA_HTTP_PRUEBA, "--recursos"};
  for (int i = 0; i < 20; ++i)
    argv.insert(argv.end(), {"--muestra", "erp",
                             std::string("https://") + kHostERP.nombre + "/v4/web/index.php", "nueva"});
  std::vector<double> cpu;
  std::vector<double> rss;
  for (auto _ : state) {
    const auto r = banco->ejecutar(banco->cliente(), argv, 60s);
    std::istringstream s(r.salida);
    for (std::string linea; std::getline(s, linea);) {
      long c = 0, k = 0;
      if (std::sscanf(linea.c_str(), "recursos cpu_us=%ld rss_kb=%ld", &c, &k) == 2) {
        cpu.push_back(static_cast<double>(c));
        rss.push_back(static_cast<double>(k));
      }
    }
  }
  state.counters["cpu_us_mediana"] = mediana(cpu);
  state.counters["cpu_us_primera"] = cpu.empty() ? -1 : cpu.front();
  state.counters["rss_kb_tras_1"] = rss.empty() ? -1 : rss.front();
  state.counters["rss_kb_tras_20"] = rss.empty() ? -1 : rss.back();
}
BENCHMARK(BM_CosteMuestraHTTPV2)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
