// Los dos motores del navegador privado lado a lado en una misma corrida (WebKitGTK, y DevTools
// con el chromium de Debian), dentro de un banco de red propio (espacios de red, root; ningún
// paquete sale de ellos) con el ERP simulado por HTTPS y Xvfb en el espacio del cliente. Para
// cada motor, varias repeticiones de un mismo ingreso por guion (el de la página de ingreso del
// ERP simulado), alternando:
//   - con el navegador privado entero (ventana de control, guardas y grabador), pulsando
//     "Iniciar medición" como una persona;
//   - con el navegador solo: WebKitGTK en una ventana sin ninguna señal conectada
//     (navegador_solo), o chromium con los mismos argumentos pero sin tubo de DevTools (sin
//     dominios Network ni Fetch), abriendo el ERP directamente.
// Cifras (mediana, mínimo y máximo de las repeticiones):
//   arranque_ms   de la pulsación de Iniciar (la llamada a xdotool) a la llegada al ERP de su
//                 primera petición (GET /v4); meta ≤ 1500 ms
//   ingreso_*_ms  del GET /v4 a la respuesta del tablero (la última llamada de la pantalla de
//                 inicio), los dos instantes vistos por el ERP; con y sin el navegador privado
//   efecto_pct    cuánto más largo es el ingreso con el navegador privado (medianas); meta ≤ 5 %
//   coste_ms_por_peticion, cpu_ms_por_peticion
//                 lo que añade el navegador privado por petición del ingreso: en tiempo del
//                 ingreso y en CPU de todos sus procesos durante él
//   pss_*_MiB     PSS de todo el árbol de procesos (smaps_rollup) 300 ms después del tablero;
//                 en DevTools también solo la de chromium; rss_*_MiB, la RSS del mismo árbol
// El reloj del ERP y el del banco son el mismo (monótono del sistema, común a los espacios).
// Variables: TROVAK_BANCO_REPETICIONES (7 por omisión).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../tests/browser22/arbol_procesos.h"
#include "../tests/browser22/escritorio_banco.h"
#include "banco_red.h"
#include "cdp/lanzamiento.h"
#include "trovak/configuracion.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace trovak::pruebas;

constexpr const char* kTituloControl = "^Trovak · Medición de ingreso$";
constexpr const char* kTablero = "/v4/web/ajax.php?module=Dashboard&controller=Dashboard&function=read";

std::int64_t ahoraUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// CPU gastada por los hilos vivos de los procesos, en ms (schedstat, en ns).
double cpuMs(const std::vector<pid_t>& pids) {
  double ns = 0;
  for (pid_t pid : pids) {
    std::error_code ec;
    for (const auto& t : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
      std::ifstream f(t.path() / "schedstat");
      double v = 0;
      if (f >> v) ns += v;
    }
  }
  return ns / 1e6;
}

// PSS y RSS sumadas de los procesos, en MiB. La PSS baja si otros programas del equipo
// cargan las mismas bibliotecas; la RSS, no.
MemoriaProceso memoriaMiB(const std::vector<pid_t>& pids) {
  MemoriaProceso m;
  for (pid_t pid : pids) {
    const MemoriaProceso p = memoriaDe(pid);
    m.rss += p.rss;
    m.pss += p.pss;
  }
  return m;
}

// Lo medido en un ingreso.
struct Ingreso {
  double arranqueMs = 0;  // del instante de partida a la llegada del GET /v4
  double ingresoMs = 0;   // del GET /v4 a la respuesta del tablero
  double cpuMs = 0;       // de todo el árbol, del GET /v4 a 300 ms después del tablero
  double pssMiB = 0, rssMiB = 0, pssHijosMiB = 0;
  int peticiones = 0;  // las que vio el ERP del GET /v4 al tablero, ambas incluidas
};

// El banco de red con el ERP simulado, Xvfb y un bus de sesión en el espacio del cliente;
// uno para toda la corrida.
class BancoMotores {
 public:
  static BancoMotores* obtener(std::string& error) {
    static std::unique_ptr<BancoMotores> e;
    static std::string fallo;
    if (!e && fallo.empty()) {
      auto nuevo = std::unique_ptr<BancoMotores>(new BancoMotores);
      if (nuevo->preparar(fallo)) e = std::move(nuevo);
    }
    error = fallo;
    return e.get();
  }

  // Un ingreso con el navegador privado (`programa`: QuelmarBrowser22 o su envoltorio de
  // DevTools), pulsando Iniciar y, al final, Cerrar sin guardar.
  std::optional<Ingreso> conNavegadorPrivado(const std::string& programa, std::string& error) {
    const std::string carpeta = nuevaCarpeta();
    auto argv = entornoCerrado(carpeta);
    argv.insert(argv.end(), {programa, "--sesion", "0123456789abcdef01234567", "--enlace", "cable",
                             "--profile", carpeta + "/profile"});
    const pid_t pid = banco_->iniciar(banco_->cliente(), argv, "", 0ms, error);
    if (pid < 0) return std::nullopt;
    const std::string id = ventana(kTituloControl);
    if (id.empty()) {
      error = "no apareció la ventana de control";
      matar(pid);
      return std::nullopt;
    }
    const std::size_t desde = lineas();
    const std::int64_t partida = ahoraUs();
    x({"xdotool", "windowfocus", "--sync", id, "key", "--clearmodifiers", "alt+i"});
    auto r = medir(pid, partida, desde, error);
    x({"xdotool", "windowfocus", "--sync", id, "key", "--clearmodifiers", "alt+c"});
    if (!banco_->esperar(pid, 20s)) matar(pid);
    return r;
  }

  // Un ingreso con WebKitGTK solo (navegador_solo).
  std::optional<Ingreso> webkitSolo(std::string& error) {
    const std::string carpeta = nuevaCarpeta();
    auto argv = entornoCerrado(carpeta);
    argv.insert(argv.end(), {TROVAK_NAVEGADOR_SOLO, inicio()});
    return arrancarYMedir(argv, error);
  }

  // Un ingreso con chromium solo: los argumentos del motor sin el tubo de DevTools y con el
  // ERP como página de la ventana de aplicación; su entorno y la CA de pruebas en su perfil,
  // como los prepara el navegador privado de pruebas.
  std::optional<Ingreso> chromiumSolo(std::string& error) {
    const std::string carpeta = nuevaCarpeta();
    const std::string perfil = carpeta + "/profile";
    for (const auto& c : trovak::browser22::cdp::carpetasPerfil(perfil)) fs::create_directories(c);
    std::map<std::string, std::string> base = {{"DISPLAY", display_},
                                               {"DBUS_SESSION_BUS_ADDRESS", bus_},
                                               {"LANG", "C.UTF-8"},
                                               {"PATH", "/usr/bin:/bin"}};
    const auto entorno = trovak::browser22::cdp::entornoNavegador(base, perfil);
    const std::string nss = "sql:" + entorno.at("HOME") + "/.pki/nssdb";
    fs::create_directories(entorno.at("HOME") + "/.pki/nssdb");
    const std::string casa = "HOME=" + entorno.at("HOME");
    if (banco_->ejecutar(banco_->cliente(), {"env", casa, "certutil", "-d", nss, "-N", "--empty-password"},
                         10s)
                .codigo != 0 ||
        banco_->ejecutar(banco_->cliente(),
                         {"env", casa, "certutil", "-d", nss, "-A", "-t", "C,,", "-n", "CA de pruebas", "-i",
                          rutaCAPruebas()},
                         10s)
                .codigo != 0) {
      error = "certutil no preparó la CA de pruebas";
      return std::nullopt;
    }
    // Su salida de error (avisos de D-Bus y de la GPU) se descarta, como hace el lanzador.
    std::vector<std::string> argv = {"sh", "-c",   "exec \"$0\" \"$@\" 2>/dev/null", "env", "-i",
                                     "-C", carpeta};
    for (const auto& [k, v] : entorno) argv.push_back(k + "=" + v);
    argv.push_back("/usr/bin/chromium");
    trovak::browser22::cdp::AjustesLanzamiento a{"/usr/bin/chromium", perfil,
                                                 std::string(trovak::config::hostERP), geteuid() == 0, false};
    for (auto& arg : trovak::browser22::cdp::argumentosNavegador(a)) {
      if (arg == "--remote-debugging-pipe") continue;
      if (arg.rfind("--app=", 0) == 0) arg = "--app=" + inicio();
      argv.push_back(arg);
    }
    return arrancarYMedir(argv, error);
  }

 private:
  BancoMotores() = default;

  bool preparar(std::string& error) {
    if (auto motivo = BancoRed::motivoNoDisponible()) {
      error = *motivo;
      return false;
    }
    for (const char* p : {"Xvfb", "xdotool", "dbus-daemon", "chromium", "certutil"}) {
      if (!existePrograma(p)) {
        error = std::string("falta ") + p + " (scripts/instalar-dependencias --pruebas)";
        return false;
      }
    }
    banco_ = BancoRed::crear(error);
    if (!banco_ || !prepararConfianza(*banco_, error)) return false;
    dir_ = banco_->carpeta();
    registro_ = dir_ + "/erp.jsonl";
    Escritorio e;
    if (arrancarERPSimulado(*banco_, registro_, {}, error) < 0 ||
        !arrancarEscritorio(*banco_, dir_ + "/runtime", e, error))
      return false;
    display_ = e.display;
    runtime_ = e.runtime;
    bus_ = e.bus;
    return true;
  }

  static std::string inicio() { return "https://" + std::string(trovak::config::hostERP) + "/v4"; }

  std::string nuevaCarpeta() {
    const std::string c = dir_ + "/corrida" + std::to_string(++corridas_);
    fs::create_directories(c + "/home");
    return c;
  }

  // El entorno cerrado con que el lanzador arranca el navegador privado.
  std::vector<std::string> entornoCerrado(const std::string& carpeta) const {
    return {"env",
            "-i",
            "-C",
            carpeta,
            "DISPLAY=" + display_,
            "XDG_RUNTIME_DIR=" + runtime_,
            "DBUS_SESSION_BUS_ADDRESS=" + bus_,
            "HOME=" + carpeta + "/home",
            "LANG=C.UTF-8",
            "PATH=/usr/bin:/bin",
            "TMPDIR=" + carpeta,
            "MESA_SHADER_CACHE_DISABLE=true",
            "GSETTINGS_BACKEND=memory"};
  }

  std::optional<Ingreso> arrancarYMedir(const std::vector<std::string>& argv, std::string& error) {
    const std::size_t desde = lineas();
    const std::int64_t partida = ahoraUs();
    const pid_t pid = banco_->iniciar(banco_->cliente(), argv, "", 0ms, error);
    if (pid < 0) return std::nullopt;
    auto r = medir(pid, partida, desde, error);
    matar(pid);
    return r;
  }

  // El proceso y todos sus descendientes.
  void matar(pid_t pid) {
    for (pid_t p : arbolDeProcesos(pid))
      if (p != pid) kill(p, SIGKILL);
    banco_->parar(pid);
  }

  std::vector<nlohmann::json> pedidos(std::size_t desde) const {
    std::vector<nlohmann::json> r;
    std::ifstream f(registro_);
    std::size_t i = 0;
    for (std::string l; std::getline(f, l); ++i) {
      if (i < desde || l.empty()) continue;
      auto j = nlohmann::json::parse(l, nullptr, false);
      if (j.is_object() && j.contains("ruta")) r.push_back(std::move(j));
    }
    return r;
  }
  std::size_t lineas() const {
    std::ifstream f(registro_);
    std::size_t n = 0;
    for (std::string l; std::getline(f, l);) ++n;
    return n;
  }

  // Sigue el ingreso en el registro del ERP (líneas desde `desde`) hasta la respuesta del
  // tablero; la CPU del árbol de `raiz` se toma al ver el GET /v4 y 300 ms después del tablero.
  std::optional<Ingreso> medir(pid_t raiz, std::int64_t partida, std::size_t desde, std::string& error) {
    std::optional<double> cpu0;
    const auto hasta = std::chrono::steady_clock::now() + 40s;
    std::vector<nlohmann::json> vistos;
    bool tablero = false;
    while (!tablero && std::chrono::steady_clock::now() < hasta) {
      std::this_thread::sleep_for(5ms);
      vistos = pedidos(desde);
      if (!cpu0 && !vistos.empty()) cpu0 = cpuMs(arbolDeProcesos(raiz));
      tablero =
          std::any_of(vistos.begin(), vistos.end(), [](const auto& j) { return j["ruta"] == kTablero; });
    }
    if (!tablero || !cpu0) {
      error = "el ingreso no llegó al tablero";
      return std::nullopt;
    }
    std::this_thread::sleep_for(300ms);
    const auto procesos = arbolDeProcesos(raiz);
    Ingreso r;
    r.cpuMs = cpuMs(procesos) - *cpu0;
    const MemoriaProceso memoria = memoriaMiB(procesos);
    r.pssMiB = memoria.pss;
    r.rssMiB = memoria.rss;
    std::vector<pid_t> hijos(procesos);
    hijos.erase(std::remove(hijos.begin(), hijos.end(), raiz), hijos.end());
    r.pssHijosMiB = memoriaMiB(hijos).pss;
    const auto primero =
        std::find_if(vistos.begin(), vistos.end(), [](const auto& j) { return j["ruta"] == "/v4"; });
    const auto ultimo =
        std::find_if(vistos.begin(), vistos.end(), [](const auto& j) { return j["ruta"] == kTablero; });
    if (primero == vistos.end() || primero > ultimo) {
      error = "el ERP no vio el GET /v4 antes del tablero";
      return std::nullopt;
    }
    r.arranqueMs = static_cast<double>((*primero)["llegada_us"].get<std::int64_t>() - partida) / 1000;
    r.ingresoMs = static_cast<double>((*ultimo)["respuesta_us"].get<std::int64_t>() -
                                      (*primero)["llegada_us"].get<std::int64_t>()) /
                  1000;
    r.peticiones = static_cast<int>(ultimo - primero) + 1;
    return r;
  }

  ResultadoProceso x(std::vector<std::string> orden) {
    orden.insert(orden.begin(), {"env", "DISPLAY=" + display_});
    return banco_->ejecutar(banco_->cliente(), orden, 20s);
  }
  std::string ventana(const char* titulo) {
    std::istringstream s(x({"xdotool", "search", "--sync", "--name", titulo}).salida);
    std::string id;
    s >> id;
    return id;
  }

  std::unique_ptr<BancoRed> banco_;
  std::string dir_, registro_, display_, runtime_, bus_;
  int corridas_ = 0;
};

struct Cifra {
  double mediana, minimo, maximo;
};
Cifra cifra(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  const double m = n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  return {m, v.front(), v.back()};
}

// Un motor: repeticiones alternadas con el navegador privado y con el navegador solo (la
// primera de cada una, de calentamiento, no cuenta).
void BM_Motor(benchmark::State& state, const char* programa, bool cdp) {
  std::string error;
  BancoMotores* e = BancoMotores::obtener(error);
  if (e == nullptr) {
    state.SkipWithError(("banco de red: " + error).c_str());
    return;
  }
  const char* rep = std::getenv("TROVAK_BANCO_REPETICIONES");
  const int n = rep != nullptr && std::atoi(rep) > 0 ? std::atoi(rep) : 7;
  for (auto _ : state) {
    std::vector<Ingreso> con, solo;
    for (int i = 0; i <= n; ++i) {
      auto a = e->conNavegadorPrivado(programa, error);
      auto b = a ? (cdp ? e->chromiumSolo(error) : e->webkitSolo(error)) : std::nullopt;
      if (!a || !b) {
        state.SkipWithError(error.c_str());
        return;
      }
      if (i == 0) continue;
      con.push_back(*a);
      solo.push_back(*b);
    }
    auto de = [](const std::vector<Ingreso>& v, double Ingreso::*campo) {
      std::vector<double> r;
      for (const auto& i : v) r.push_back(i.*campo);
      return cifra(r);
    };
    auto poner = [&](const std::string& nombre, const Cifra& c) {
      state.counters[nombre + "_med"] = c.mediana;
      state.counters[nombre + "_min"] = c.minimo;
      state.counters[nombre + "_max"] = c.maximo;
    };
    const Cifra arranque = de(con, &Ingreso::arranqueMs), ingresoCon = de(con, &Ingreso::ingresoMs),
                ingresoSolo = de(solo, &Ingreso::ingresoMs), cpuCon = de(con, &Ingreso::cpuMs),
                cpuSolo = de(solo, &Ingreso::cpuMs), pssCon = de(con, &Ingreso::pssMiB),
                pssSolo = de(solo, &Ingreso::pssMiB), pssHijos = de(con, &Ingreso::pssHijosMiB),
                rssCon = de(con, &Ingreso::rssMiB), rssSolo = de(solo, &Ingreso::rssMiB),
                arranqueSolo = de(solo, &Ingreso::arranqueMs);
    const double peticiones = con.front().peticiones;
    poner("arranque_ms", arranque);
    poner("ingreso_con_ms", ingresoCon);
    poner("ingreso_solo_ms", ingresoSolo);
    poner("pss_con_MiB", pssCon);
    poner("pss_solo_MiB", pssSolo);
    poner("rss_con_MiB", rssCon);
    poner("rss_solo_MiB", rssSolo);
    if (cdp) poner("pss_chromium_MiB", pssHijos);
    const double efecto = (ingresoCon.mediana / ingresoSolo.mediana - 1) * 100;
    state.counters["efecto_pct"] = efecto;
    state.counters["peticiones"] = peticiones;
    state.counters["coste_ms_por_peticion"] = (ingresoCon.mediana - ingresoSolo.mediana) / peticiones;
    state.counters["cpu_ms_por_peticion"] = (cpuCon.mediana - cpuSolo.mediana) / peticiones;
    std::printf(
        "\n%s (%d repeticiones, mediana [mín–máx]):\n"
        "  de Iniciar a la primera petición al ERP  %7.0f ms [%.0f–%.0f] (el navegador solo, desde exec: %.0f ms)\n"
        "  ingreso con el navegador privado         %7.0f ms [%.0f–%.0f]\n"
        "  ingreso con el navegador solo            %7.0f ms [%.0f–%.0f]\n"
        "  efecto del navegador privado             %+7.1f %%\n"
        "  coste por petición (%2.0f peticiones)      %+7.2f ms de ingreso, %+.2f ms de CPU\n"
        "  CPU del ingreso, con / solo              %7.0f ms [%.0f–%.0f] / %.0f ms [%.0f–%.0f]\n"
        "  PSS de todos sus procesos, con / solo    %7.0f MiB [%.0f–%.0f] / %.0f MiB [%.0f–%.0f]\n",
        cdp ? "DevTools + chromium" : "WebKitGTK", n, arranque.mediana, arranque.minimo, arranque.maximo,
        arranqueSolo.mediana, ingresoCon.mediana, ingresoCon.minimo, ingresoCon.maximo, ingresoSolo.mediana,
        ingresoSolo.minimo, ingresoSolo.maximo, efecto, peticiones,
        (ingresoCon.mediana - ingresoSolo.mediana) / peticiones,
        (cpuCon.mediana - cpuSolo.mediana) / peticiones, cpuCon.mediana, cpuCon.minimo, cpuCon.maximo,
        cpuSolo.mediana, cpuSolo.minimo, cpuSolo.maximo, pssCon.mediana, pssCon.minimo, pssCon.maximo,
        pssSolo.mediana, pssSolo.minimo, pssSolo.maximo);
    std::printf("  RSS de todos sus procesos, con / solo    %7.0f MiB [%.0f–%.0f] / %.0f MiB [%.0f–%.0f]\n",
                rssCon.mediana, rssCon.minimo, rssCon.maximo, rssSolo.mediana, rssSolo.minimo,
                rssSolo.maximo);
    if (cdp) std::printf("  PSS de chromium (sin la ventana de control)  %.0f MiB\n", pssHijos.mediana);
    std::fflush(stdout);
  }
}
BENCHMARK_CAPTURE(BM_Motor, webkit, TROVAK_NAVEGADOR_PRIVADO, false)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Motor, cdp, TROVAK_NAVEGADOR_CDP, true)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
