// QuelmarBrowser22.exe: el navegador privado de Windows. Una ventana Win32 de control (los
// botones, el paso y el contador) dirige Microsoft Edge por el protocolo de DevTools sobre un
// tubo privado; Edge muestra la página en su propia ventana, con un perfil vacío dentro de la
// carpeta de la medición. Antes de arrancarlo se comprueban las políticas de la organización.
// Si la persona lo autoriza, el informe sale como una sola línea por la salida estándar.
// Códigos de salida: 0 cierre normal (con o sin informe), 2 línea de órdenes rechazada,
// navegador imposible, informe imposible de escribir o error interno.
#include <windows.h>
// Tras windows.h.
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cdp/navegador_cdp.h"
#include "cdp/tubo_hijo.h"
#include "grabador.h"
#include "opciones.h"
#include "piloto.h"
#include "plataforma/busqueda_edge.h"
#include "plataforma/hijo_con_tubo.h"
#include "plataforma/windows/texto_windows.h"
#include "reloj_sistema.h"
#include "textos.h"
#include "trovak/configuracion.h"
#include "ventana_win32.h"

namespace {

using namespace trovak;
using namespace trovak::browser22;

// El entorno propio en UTF-8, sin las entradas ocultas de las unidades ("=C:=C:\…").
std::map<std::string, std::string> entornoPropio() {
  std::map<std::string, std::string> r;
  wchar_t* bloque = GetEnvironmentStringsW();
  if (bloque == nullptr) return r;
  for (const wchar_t* e = bloque; *e != L'\0'; e += wcslen(e) + 1) {
    const std::wstring_view v(e);
    const auto igual = v.find(L'=');
    if (igual == std::wstring_view::npos || igual == 0) continue;
    auto nombre = plataforma::utf8DesdeAncho(v.substr(0, igual));
    auto valor = plataforma::utf8DesdeAncho(v.substr(igual + 1));
    if (nombre && valor) r.emplace(std::move(*nombre), std::move(*valor));
  }
  FreeEnvironmentStringsW(bloque);
  return r;
}

// Edge como proceso hijo con su tubo privado (descriptores 3 y 4 del C de Windows) dentro de
// un trabajo que lo mata, con todo lo que arranque, cuando este programa termina.
class LanzadorEdge : public cdp::Lanzador {
 public:
  // `fifos`: solo en la compilación de pruebas bajo Wine, la carpeta de las FIFO por las que va
  // el tubo de un navegador de Linux (TROVAK_TUBO_FIFO_PRUEBA); vacía, el tubo privado normal.
  LanzadorEdge(std::filesystem::path carpeta, std::filesystem::path fifos)
      : carpeta_(std::move(carpeta)), fifos_(std::move(fifos)) {}
  std::unique_ptr<cdp::Transporte> arrancar(const std::string& ejecutable,
                                            const std::vector<std::string>& argumentos,
                                            const std::map<std::string, std::string>& entorno) override {
    plataforma::OrdenPrograma orden;
    orden.Programa = std::filesystem::u8path(ejecutable);
    orden.Argumentos = argumentos;
    orden.Carpeta = carpeta_;
    for (const auto& [k, v] : entorno) orden.Entorno.push_back(k + "=" + v);
    std::shared_ptr<plataforma::HijoConTubo> hijo;
    if constexpr (config::esPrueba) {
      if (!fifos_.empty()) hijo = plataforma::arrancarConFifos(orden, fifos_);
    }
    if (fifos_.empty()) hijo = plataforma::arrancarConTubo(orden);
    if (!hijo) return nullptr;
    pid_ = hijo->pid();
    hijo_ = hijo;
    return std::make_unique<cdp::TuboHijo>(std::move(hijo));
  }
  void terminar(std::chrono::milliseconds plazo) override {
    if (!hijo_) return;
    if (!hijo_->esperar(plazo)) hijo_->terminar();
    hijo_.reset();
    pid_ = 0;
  }
  // El proceso de Edge arrancado, para encontrar su ventana; 0 si aún no hay o no tiene.
  unsigned long pid() const { return pid_; }

 private:
  std::filesystem::path carpeta_;
  std::filesystem::path fifos_;
  std::shared_ptr<plataforma::HijoConTubo> hijo_;
  std::atomic<unsigned long> pid_{0};
};

// Sin Edge utilizable (no está, o una política lo impide): la ventana muestra por qué.
class SinNavegador : public Navegador {
 public:
  explicit SinNavegador(std::string motivo) : motivo_(std::move(motivo)) {}
  bool abrir() override { return false; }
  void navegar(const std::string&) override {}
  void evaluarRendimiento(std::function<void(std::optional<std::string>)> alTerminar) override {
    alTerminar(std::nullopt);
  }
  std::string textoError() const override { return motivo_; }

 private:
  std::string motivo_;
};

// La carpeta del perfil, nueva y solo de esta medición.
bool prepararPerfil(const std::string& perfil) {
  std::error_code ec;
  return std::filesystem::create_directory(std::filesystem::u8path(perfil), ec) && !ec;
}

bool escribirTodo(HANDLE h, const std::string& texto) {
  std::size_t hecho = 0;
  while (hecho < texto.size()) {
    DWORD n = 0;
    const auto parte = static_cast<DWORD>(std::min<std::size_t>(texto.size() - hecho, 1u << 20));
    if (!WriteFile(h, texto.data() + hecho, parte, &n, nullptr) || n == 0) return false;
    hecho += n;
  }
  return true;
}

int ejecutar(const Options& opciones, HANDLE salida) {
  const bool perfilListo = prepararPerfil(opciones.Profile);
  auto recorder = crearRecorder(opciones.Session, opciones.Link);
  if (!recorder) return 2;

  RelojSistema reloj;
  VentanaWin32 ventana;
  if (!ventana.creada()) return 2;
  const auto entorno = entornoPropio();
  // msedge.exe y sus políticas (en la compilación de pruebas, quizá el sustituto).
  const auto edge = plataforma::comprobarEdge(*plataforma::fuenteEdgeDelPrograma());
  std::unique_ptr<Navegador> navegador;
  cdp::NavegadorCDP* cdp = nullptr;
  if (edge.utilizable()) {
    cdp::AjustesNavegadorCDP a;
    a.ejecutable = *edge.ejecutable;
    a.perfil = opciones.Profile;
    a.perfilListo = perfilListo;
    a.edge = true;
    a.entorno = entorno;
    std::filesystem::path fifos;
    if constexpr (config::esPrueba) {
      if (const auto f = entorno.find("TROVAK_TUBO_FIFO_PRUEBA"); f != entorno.end())
        fifos = std::filesystem::u8path(f->second);
    }
    auto lanzador = std::make_unique<LanzadorEdge>(std::filesystem::u8path(opciones.Profile), fifos);
    a.controlador = ventana.controlador();
    a.controlador.encimaDe = [&ventana, l = lanzador.get()](const cdp::Marco& donde, bool) {
      ventana.encimaDe(l->pid(), donde);
    };
    a.bucle = &ventana;
    a.textoError = std::string(textos::kErrVistaEdge);
    auto n = std::make_unique<cdp::NavegadorCDP>(std::move(a), std::move(lanzador));
    cdp = n.get();
    navegador = std::move(n);
  } else {
    // El motivo también va a la salida de error, para quien arrancó el programa.
    const std::string motivo =
        edge.impedimento.empty() ? std::string(plataforma::kSinEdge) : edge.impedimento;
    const HANDLE errores = GetStdHandle(STD_ERROR_HANDLE);
    if (errores != nullptr && errores != INVALID_HANDLE_VALUE) (void)escribirTodo(errores, motivo + "\r\n");
    navegador = std::make_unique<SinNavegador>(motivo);
  }
  PilotForm piloto(std::move(*recorder), ventana, *navegador, reloj);
  ventana.conectar(piloto);
  if (cdp != nullptr) cdp->conectar(piloto);
  piloto.Preparar();
  ventana.mostrar();
  ventana.correr();
  const auto informe = piloto.AuthorizedJson();
  const int codigo = piloto.ResultCode();
  navegador.reset();  // cierra Edge antes de escribir
  if (informe && codigo == 0) {
    if (salida == nullptr || salida == INVALID_HANDLE_VALUE || !escribirTodo(salida, *informe + "\r\n"))
      return 2;
  }
  return codigo;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  try {
    int n = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &n);
    if (argv == nullptr) return 2;
    std::vector<std::string> argumentos;
    bool valido = true;
    for (int i = 1; i < n; ++i) {
      auto a = plataforma::utf8DesdeAncho(argv[i]);
      if (!a) valido = false;
      argumentos.push_back(a.value_or(""));
    }
    LocalFree(argv);
    if (!valido) return 2;
    const auto opciones = TryParse(argumentos);
    if (!opciones) return 2;
    // La salida estándar queda reservada para el informe: se guarda y deja de ser la salida
    // estándar del proceso, de modo que nada más escribe en ella.
    HANDLE salida = GetStdHandle(STD_OUTPUT_HANDLE);
    SetStdHandle(STD_OUTPUT_HANDLE, nullptr);
    return ejecutar(*opciones, salida);
  } catch (...) {
    return 2;
  }
}
