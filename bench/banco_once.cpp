// Medición de ingreso: extracción del paquete del navegador, aceptación de un informe en los
// límites de una corrida (4000 elementos, 100 navegaciones), GET /api/v22/estado con ese
// informe guardado, y la memoria del programa de pruebas durante una corrida con el navegador
// sustituido por un guion que imprime ese informe.
//
// "pico_heap_KiB": lo más que la operación llegó a tener reservado con new a la vez, sobre lo
// que había antes (libzip y zlib reservan con malloc y no cuentan: unos 40 KiB de ventana).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <new>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>

#include "../tests/app/cliente_prueba.h"
#include "../tests/integracion/programa_prueba.h"
#include "app/api_ingreso.h"
#include "ingreso/aceptacion_once.h"
#include "ingreso/empaquetar_once.h"
#include "ingreso/paquete_once.h"
#include "plataforma/carpetas.h"
#include "trovak/configuracion.h"

// Times each operation in a benchmark loop and then, outside the loop, runs it once more under
// picoKiB to find its heap peak. The two counters here join the halves: the replaced operator new
// and delete at the end keep reservado current and raise pico, and picoKiB resets pico and reads
// it back. informeLimite supplies the same large report to the acceptance, status and
// whole-program benchmarks, each with its own time interval. The last benchmark reads memory from
// /proc instead, because the program it measures is a separate process that these counters cannot
// see.
std::atomic<std::int64_t> reservado{0};
std::atomic<std::int64_t> pico{0};

namespace trovak {
namespace {

namespace fs = std::filesystem;

// The report, the expected values and the start requests all take this one session, so they agree
// with each other.
constexpr const char* kSesion = "0123456789abcdef01234567";

// Informe de ingreso válido en los límites: 3900 peticiones y 100 navegaciones en [inicio, fin].
ReporteVistasV21 informeLimite(const Tiempo& inicio, const Tiempo& fin) {
  ReporteVistasV21 r;
  r.Esquema = kEsquemaVistas;
  r.Sesion = kSesion;
  r.Corrida = "89abcdef0123456789abcdef";
  r.InicioUTC = inicio;
  r.FinUTC = fin;
  r.Estado = "detenido";
  r.EnlaceDeclarado = "cable";
  r.ConsentimientoExportacion = true;
  r.ExportadoUTC = fin;
  // Starts are spread over the first half of the interval and every item lasts the other half, so
  // none ends after fin. With 540 s, request 1950 starts at 270 s * 1950 / 3900 = 135 s and ends
  // at 405 s; the last one ends just before 540 s.
  const std::int64_t span = diferenciaNanos(fin, inicio);
  for (int i = 0; i < 3900; ++i) {
    PeticionVistaV21 p;
    const auto& vista = vistasOnce[static_cast<std::size_t>(i) % vistasOnce.size()];
    const bool trabajo = contiene(vistasTrabajoV21, vista);
    // Request 0 is the login POST. The others take their view in rotation, and the step is the
    // view itself when it belongs to vistasTrabajoV21, otherwise one of two fixed steps.
    p.Paso = i == 0 ? "login_post" : trabajo ? std::string(vista) : std::string(pasosV21[i % 5 == 0 ? 7 : 9]);
    p.Vista = i == 0 ? "ingreso" : std::string(vista);
    p.Metodo = i == 0 ? "POST" : "GET";
    p.Tipo = i == 0 || i % 4 == 0 ? "main_frame" : "xmlhttprequest";
    p.InicioUTC = inicio.mas(span / 2 * i / 3900);
    p.FinUTC = p.InicioUTC.mas(span / 2);
    // Runs from 100.25 to 399.25 ms, below the 500 ms that a request lasts in the shortest
    // interval used here, 1 s.
    p.PrimeraRespuestaMs = 100.25 + i % 300;
    // One in fifty gives 78 failed requests out of 3900, the login among them.
    p.HTTPStatus = i % 50 == 0 ? 503 : 200;
    r.Peticiones.push_back(std::move(p));
  }
  for (int i = 0; i < 100; ++i) {
    NavegacionV21 n;
    n.Vista = vistasOnce[static_cast<std::size_t>(i) % vistasOnce.size()];
    n.InicioUTC = inicio.mas(span / 2 * i / 100);
    n.FinUTC = n.InicioUTC.mas(span / 2);
    // The timings are kept consistent: DNS, TCP and TLS add up to 63.5 ms, under the TTFB of 120,
    // which is followed by DOM at 300.5 and load at 450.25, still inside a 500 ms navigation.
    n.DNSMs = 12.5;
    n.TCPMs = 20.25;
    n.TLSMs = 30.75;
    n.TTFBMs = 120;
    n.DOMMs = 300.5;
    n.LoadMs = 450.25;
    n.QuietudMs = 40;
    n.Recursos = 120;
    n.RecursosEstadoObservable = 100;
    n.HTTPErroresRecursos = 1;
    n.BytesTransferidos = 2'500'000;
    n.BytesCodificados = 2'000'000;
    n.RecursoMasLentoTipo = "script";
    n.RecursoMasLentoMs = 350.5;
    n.AjaxRecursos = 8;
    n.AjaxMaxMs = 200.25;
    n.ServerTimingMs = 120;
    n.ServerTimingTipo = "app";
    r.Navegaciones.push_back(std::move(n));
  }
  return r;
}

// Lowers pico to the current level so that earlier peaks do not count, then reports only the rise.
// Starting at 1,024,000 bytes and reaching 1,536,000 gives 500 KiB, even if everything is freed
// before returning. Allocations by other threads during the call count too.
template <class F>
double picoKiB(F&& llamada) {
  const std::int64_t antes = reservado.load();
  pico.store(antes);
  llamada();
  return static_cast<double>(pico.load() - antes) / 1024.0;
}

// El paquete incrustado; sin navegador en esta compilación, un paquete con 2 MiB de este
// mismo ejecutable (código real, que se comprime como el del navegador).
std::string paqueteDePrueba(benchmark::State& state) {
  if (!paqueteNavegadorOnce().empty()) {
    state.SetLabel("paquete incrustado");
    return std::string(paqueteNavegadorOnce());
  }
  std::ifstream f("/proc/self/exe", std::ios::binary);
  // Filled with zeros beforehand, so an executable shorter than 2 MiB leaves a zero tail and the
  // size stays fixed.
  std::string programa(2 * 1048576, '\0');
  f.read(programa.data(), static_cast<std::streamsize>(programa.size()));
  state.SetLabel("sin navegador: 2 MiB de código empaquetados");
  return *empaquetarNavegadorIngreso("QuelmarBrowser22", programa);
}

void BM_ExtraerPaquete(benchmark::State& state) {
  const std::string paquete = paqueteDePrueba(state);
  const fs::path base = plataforma::carpetaTemporal();
  std::uintmax_t tamano = 0;
  for (auto _ : state) {
    // Creating and deleting the folder stay out of the timing; each iteration extracts into a new,
    // empty folder.
    state.PauseTiming();
    const auto f = plataforma::crearCarpetaUnica(base, "trovak_banco_paquete_");
    state.ResumeTiming();
    if (!extraerPayloadOnce(paquete, *f)) state.SkipWithError("paquete rechazado");
    state.PauseTiming();
    // Has to be read before the folder is deleted.
    tamano = fs::file_size(*f / "QuelmarBrowser22");
    plataforma::borrarArbol(*f);
    state.ResumeTiming();
  }
  state.counters["paquete_KiB"] = static_cast<double>(paquete.size()) / 1024.0;
  state.counters["ejecutable_KiB"] = static_cast<double>(tamano) / 1024.0;
  const auto f = plataforma::crearCarpetaUnica(base, "trovak_banco_paquete_");
  state.counters["pico_heap_KiB"] =
      picoKiB([&] { benchmark::DoNotOptimize(extraerPayloadOnce(paquete, *f)); });
  plataforma::borrarArbol(*f);
}
BENCHMARK(BM_ExtraerPaquete)->Unit(benchmark::kMillisecond);

const Tiempo kInicio = Tiempo::desdeNanos(1741082400LL * 1'000'000'000LL);  // 2025-03-04T10:00:00Z
// Nine minutes after kInicio, and declared after it because its initial value is computed from it.
const Tiempo kFin = kInicio.mas(540'000'000'000);

void BM_AceptarInformeLimite(benchmark::State& state) {
  const std::string texto = reporteVistasJSON(informeLimite(kInicio, kFin));
  // Session, link and interval repeat what informeLimite wrote into the text.
  const EsperadoIngreso esperado{kSesion, "cable", "", kInicio, kFin};
  for (auto _ : state) {
    auto r = leerReporteOnce(texto, esperado);
    // Checked on every iteration, so that a quick rejection is not reported as the time of an
    // acceptance.
    if (!std::holds_alternative<ReporteVistasV21>(r)) state.SkipWithError("informe rechazado");
    benchmark::DoNotOptimize(r);
  }
  state.counters["informe_KiB"] = static_cast<double>(texto.size()) / 1024.0;
  state.counters["pico_heap_KiB"] =
      picoKiB([&] { benchmark::DoNotOptimize(leerReporteOnce(texto, esperado)); });
}
BENCHMARK(BM_AceptarInformeLimite)->Unit(benchmark::kMillisecond);

void BM_EstadoConInforme(benchmark::State& state) {
  AjustesMotorIngreso a;
  a.Soportado = true;
  // Stands in for the browser: it builds the report when called, with an interval of 1 s ending
  // now, and copies in the session and link it receives so that the report matches the run that
  // asked for it.
  a.runner = [](const ContextoPtr&, const std::string& s, const std::string& e) {
    const Tiempo t = ahoraUTC();
    ReporteVistasV21 r = informeLimite(t.mas(-1'000'000'000), t);
    r.Sesion = s;
    r.EnlaceDeclarado = e;
    const std::string texto = reporteVistasJSON(r);
    SalidaNavegador salida;
    salida.Resultado.Datos.assign(texto.begin(), texto.end());
    return salida;
  };
  motorOnce motor(a);
  if (!motor.iniciar(kSesion, "cable")) {
    state.SkipWithError("la medición no arrancó");
    return;
  }
  while (motor.ocupado()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The loop below only makes sense with a stored report; without one it would time a much smaller
  // answer.
  if (!motor.estado().Reporte) state.SkipWithError("sin informe guardado");
  const Peticion p{"GET", "/api/v22/estado", "", {}, "", false};
  std::size_t bytes = 0;
  for (auto _ : state) {
    Respuesta r = apiOnceEstado(motor, p);
    bytes = r.Cuerpo.size();
    benchmark::DoNotOptimize(r);
  }
  state.counters["respuesta_KiB"] = static_cast<double>(bytes) / 1024.0;
  state.counters["pico_heap_KiB"] = picoKiB([&] { benchmark::DoNotOptimize(apiOnceEstado(motor, p)); });
}
BENCHMARK(BM_EstadoConInforme)->Unit(benchmark::kMillisecond);

// Memoria residente (VmRSS o VmHWM) de un proceso, en KiB.
double memoriaKiB(pid_t pid, const char* campo) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  for (std::string l; std::getline(f, l);) {
    // campo includes the colon, so the extra 1 skips the tab after it; stod then skips the padding
    // and stops before "kB". The result is -1 when the line is absent, as happens once the process
    // has ended.
    if (l.starts_with(campo)) return std::stod(l.substr(std::string(campo).size() + 1));
  }
  return -1;
}

// El programa de pruebas con el navegador sustituido por un guion que espera 1 s, imprime el
// informe en los límites, espera 2 s más y termina. Se mide su memoria en reposo, la máxima
// durante la corrida (muestras cada 20 ms), la final con el informe guardado y la de
// después de 20 GET /api/v22/estado, más el tiempo de esos GET por HTTP.
void BM_MemoriaProgramaDuranteUnaCorrida(benchmark::State& state) {
  if (!config::esPrueba) {
    state.SkipWithError(
        "solo en la compilación de pruebas (el navegador sustituto no existe en la de producto)");
    for (auto _ : state) {
    }
    return;
  }
  // mkdtemp writes the final name over the XXXXXX, hence a modifiable string.
  std::string plantilla = (plataforma::carpetaTemporal() / "trovak_banco_once_XXXXXX").string();
  const fs::path home = ::mkdtemp(plantilla.data());
  fs::create_directory(home / "tmp");
  const fs::path informe = home / "informe.json";
  const fs::path guion = home / "navegador";
  // The temporary stream closes at the end of the statement, before the script is run. The script
  // opens the report only after its first second, so the report can be written later, once the
  // times of the run are known.
  std::ofstream(guion) << "#!/bin/sh\nsleep 1\ncat " << informe.string() << "\nsleep 2\n";
  ::chmod(guion.c_str(), 0755);
  // Port 0 lets the system choose a free one, which is why the address is read from the program's
  // output. TMPDIR lies inside home, so the final deletion covers it.
  prueba::ProgramaPrueba programa(
      home, {"--sin-ventana", "--puerto", "0"}, "stderr",
      {"TROVAK_NAVEGADOR_PRUEBA=" + guion.string(), "TMPDIR=" + (home / "tmp").string()});
  const auto direccion = prueba::leerDireccion(programa.linea(std::chrono::seconds(20)));
  if (!direccion) {
    state.SkipWithError("el programa no dio su dirección");
    for (auto _ : state) {
    }
    return;
  }
  const auto pedir = [&](const std::string& metodo, const std::string& ruta, const std::string& cuerpo = "") {
    std::vector<std::pair<std::string, std::string>> c = {{"X-Token", direccion->token}};
    if (metodo == "POST") c.emplace_back("Content-Type", "application/json");
    return prueba::pedir(direccion->puerto, metodo, ruta, c, cuerpo);
  };
  for (auto _ : state) {
    // A first request before the rest sample, so that what the program reserves to serve it is not
    // charged to the run.
    pedir("GET", "/api/v22/estado");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const double reposo = memoriaKiB(programa.pid(), "VmRSS:");
    const Tiempo t0 = ahoraUTC();
    // The interval ends at t0 + 1 s. The script starts after t0 and sleeps 1 s before printing, so
    // that end is already past when the report comes out.
    const std::string texto = reporteVistasJSON(informeLimite(t0, t0.mas(1'000'000'000)));
    std::ofstream(informe, std::ios::binary) << texto;
    const auto inicio = pedir("POST", "/api/v22/iniciar",
                              std::string(R"({"sesion":")") + kSesion +
                                  R"(","enlace":"cable","consentimiento":true,"corrida_anterior":""})");
    if (!inicio || inicio->estado != 200) state.SkipWithError("no se pudo iniciar la corrida");
    double durante = 0;
    std::string estado;
    // At least 10 s of waiting in total, against about 3 s for the script. If it runs out, estado
    // stays empty and the check after the loop fails the benchmark.
    for (int i = 0; i < 500; ++i) {
      durante = std::max(durante, memoriaKiB(programa.pid(), "VmRSS:"));
      const auto e = pedir("GET", "/api/v22/estado");
      const auto j = nlohmann::json::parse(e ? e->cuerpo : "{}", nullptr, false);
      // A failed, unreadable or incomplete answer counts as still running, so a single lost
      // request does not end the wait.
      if (j.is_object() && !j.value("corriendo", true)) {
        estado = j.value("estado", "");
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (estado != "completado") state.SkipWithError(("la corrida terminó en " + estado).c_str());
    const double conInforme = memoriaKiB(programa.pid(), "VmRSS:");
    const auto t = std::chrono::steady_clock::now();
    for (int i = 0; i < 20; ++i) pedir("GET", "/api/v22/estado");
    const double estadoMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count() / 20;
    state.counters["reposo_MiB"] = reposo / 1024;
    state.counters["max_durante_MiB"] = durante / 1024;
    state.counters["sobre_reposo_MiB"] = (durante - reposo) / 1024;
    state.counters["salida_MiB"] = static_cast<double>(texto.size()) / 1048576;
    state.counters["con_informe_MiB"] = conInforme / 1024;
    state.counters["tras_20_estados_MiB"] = memoriaKiB(programa.pid(), "VmRSS:") / 1024;
    // The kernel's own maximum since the process started: it catches peaks between samples, but
    // also those of startup.
    state.counters["pico_proceso_MiB"] = memoriaKiB(programa.pid(), "VmHWM:") / 1024;
    state.counters["estado_http_ms"] = estadoMs;
  }
  // The program must have exited before its folder is deleted.
  pedir("POST", "/api/salir");
  programa.esperarSalida();
  std::error_code ec;
  fs::remove_all(home, ec);
}
// One iteration, since each is a complete run of several seconds; the results are the counters, as
// the reported time is mostly waiting.
BENCHMARK(BM_MemoriaProgramaDuranteUnaCorrida)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace trovak

void* operator new(std::size_t n) {
  // malloc(0) may return null, which would be mistaken for lack of memory.
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  // Counts the usable size of the block, not n, because delete can ask for that same figure and
  // the balance returns exactly to where it was.
  const std::int64_t ahora = reservado += static_cast<std::int64_t>(malloc_usable_size(p));
  std::int64_t previo = pico.load();
  // Raises the maximum without a lock. If ahora is 300 and another thread has just stored 350, the
  // exchange fails, previo becomes 350 and the loop ends without lowering it.
  while (ahora > previo && !pico.compare_exchange_weak(previo, ahora)) {
  }
  return p;
}
void operator delete(void* p) noexcept {
  if (!p) return;
  // The size must be asked for before free, while the block is still valid.
  reservado -= static_cast<std::int64_t>(malloc_usable_size(p));
  std::free(p);
}
// Ignores the size it is given, which may be smaller than the one counted in new.
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
