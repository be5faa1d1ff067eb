// Capa de plataforma de Windows: arranque de un programa hijo con entorno cerrado, salida
// capturada, plazo y trabajo que no deja procesos sueltos.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "comun/contexto.h"
#include "plataforma/programa_hijo.h"
#include "procesos_prueba.h"

namespace trovak {
namespace {

namespace fs = std::filesystem;
using namespace plataforma;
using namespace std::chrono_literals;
using prueba::sigueVivo;

// What a run leaves behind: the outcome and, apart from it, the text gathered from the output
// callback.
struct Corrida {
  ResultadoHijo r;
  std::string salida;
};

// The deadline travels in a context derived from the root, while esperaTubos goes in the order
// itself, so a test can shorten one without the other.
Corrida correr(std::vector<std::string> args, std::vector<std::string> entorno = {},
               std::chrono::milliseconds plazo = 20s, std::chrono::milliseconds esperaTubos = 2s) {
  OrdenHijo o;
  o.Programa = fs::path(TROVAK_HIJO_PRUEBA);
  o.Argumentos = std::move(args);
  o.Carpeta = fs::temp_directory_path();
  o.Entorno = std::move(entorno);
  o.EsperaTubos = esperaTubos;
  Corrida c;
  c.r = ejecutarHijo(Contexto::raiz()->hijoConTiempo(plazo), o,
                     [&](std::string_view b) { c.salida.append(b.data(), b.size()); });
  return c;
}

TEST(ProgramaHijoWindows, CodigoDeSalidaYSalidaCompleta) {
  struct Caso {
    std::vector<std::string> args;
    int codigo;
    std::size_t bytes;
  };
  const Caso casos[] = {
      {{"salir", "0"}, 0, 0},
      {{"salir", "2"}, 2, 0},
      {{"escribir", "1"}, 0, 1},
      {{"escribir", "1000000"}, 0, 1000000},  // más que el búfer de la tubería, también en error
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    const Corrida k = correr(c.args);
    EXPECT_TRUE(k.r.Arrancado);
    EXPECT_EQ(k.r.Codigo, c.codigo);
    EXPECT_FALSE(k.r.PlazoVencido);
    EXPECT_FALSE(k.r.TubosForzados);
    // A run that started and ended in time still fails on its code: {"salir", "2"} gives Codigo 2
    // and exito() false.
    EXPECT_EQ(k.r.exito(), c.codigo == 0);
    EXPECT_EQ(k.salida, std::string(c.bytes, 'x'));
  }
}

TEST(ProgramaHijoWindows, EntornoCerradoCarpetaYArgumentos) {
  // The variables are given out of order on purpose, and one value is not ASCII, to check sorting
  // and encoding at once.
  const Corrida e = correr({"entorno"}, {"ZETA=1", "Alfa=ñandú", "TEMP=C:\\t"});
  ASSERT_TRUE(e.r.exito());
  // Nada heredado de este proceso, en orden de nombre; la carpeta de trabajo es la pedida. El
  // cargador de Wine añade al hijo sus variables WINE* y SystemDrive/SystemRoot (Windows no).
  const bool wine = ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
  std::string vistas;
  std::size_t i = 0;
  while (i < e.salida.size()) {
    const std::size_t fin = e.salida.find('\n', i);
    const std::string linea = e.salida.substr(i, fin - i);
    // Without a final newline, find gives npos and npos + 1 would wrap to 0, reading the text
    // again without end; jumping to the size stops the loop.
    i = fin == std::string::npos ? e.salida.size() : fin + 1;
    const bool deWine = linea.rfind("WINE", 0) == 0 || linea.rfind("SystemDrive=", 0) == 0 ||
                        linea.rfind("SystemRoot=", 0) == 0;
    // The extra names are dropped only under Wine, so on Windows an inherited SystemRoot still
    // makes the comparison fail.
    if (!(wine && deWine)) vistas += linea + "\n";
  }
  std::string carpeta = fs::temp_directory_path().string();
  // temp_directory_path may end in a backslash, and the expected line carries none.
  if (carpeta.back() == '\\') carpeta.pop_back();
  EXPECT_EQ(vistas, "Alfa=ñandú\nTEMP=C:\\t\nZETA=1\ncarpeta=" + carpeta + "\n");

  // Each argument strains command line quoting: a space, a quote, an empty one, and a final
  // backslash that could escape a closing quote. The empty one must come back as a blank line.
  const Corrida a = correr({"argumentos", "con espacio", "comilla\"", "", "barra\\"});
  ASSERT_TRUE(a.r.exito());
  EXPECT_EQ(a.salida, "con espacio\ncomilla\"\n\nbarra\\\n");
}

TEST(ProgramaHijoWindows, ProgramaQueNoExisteNoArranca) {
  OrdenHijo o;
  o.Programa = fs::temp_directory_path() / L"no-existe-trovak.exe";
  o.Carpeta = fs::temp_directory_path();
  const ResultadoHijo r = ejecutarHijo(Contexto::raiz(), o, nullptr);
  EXPECT_FALSE(r.Arrancado);
  EXPECT_FALSE(r.exito());
}

TEST(ProgramaHijoWindows, PlazoVencidoMataAlHijo) {
  const auto inicio = std::chrono::steady_clock::now();
  const Corrida k = correr({"dormir"}, {}, 500ms);
  EXPECT_TRUE(k.r.Arrancado);
  EXPECT_TRUE(k.r.PlazoVencido);
  // A killed child reports no code at all, rather than a made-up one.
  EXPECT_EQ(k.r.Codigo, std::nullopt);
  EXPECT_FALSE(k.r.exito());
  EXPECT_LT(std::chrono::steady_clock::now() - inicio, 5s);
}

TEST(ProgramaHijoWindows, CancelarMataAlHijoEnseguida) {
  auto ctx = Contexto::raiz()->hijo();
  OrdenHijo o;
  o.Programa = fs::path(TROVAK_HIJO_PRUEBA);
  o.Argumentos = {"dormir"};
  o.Carpeta = fs::temp_directory_path();
  std::thread cancelar([&] {
    std::this_thread::sleep_for(300ms);
    ctx->cancelar();
  });
  const auto inicio = std::chrono::steady_clock::now();
  const ResultadoHijo r = ejecutarHijo(ctx, o, nullptr);
  // Joined before the checks: the thread uses ctx by reference, and destroying a joinable
  // std::thread ends the program.
  cancelar.join();
  // Cancelling sets the same flag as an expired deadline, though this context was given no time
  // limit here.
  EXPECT_TRUE(r.PlazoVencido);
  EXPECT_LT(std::chrono::steady_clock::now() - inicio, 5s);
}

TEST(ProgramaHijoWindows, NietoQueRetieneLaSalidaSeFuerzaYNoSobrevive) {
  const Corrida k = correr({"nieto"}, {}, 20s, 500ms);
  EXPECT_TRUE(k.r.Arrancado);
  // The child itself ends with 0; what spoils exito() is the output still held open after the 500
  // ms pipe wait.
  EXPECT_EQ(k.r.Codigo, 0);
  EXPECT_TRUE(k.r.TubosForzados);
  EXPECT_FALSE(k.r.exito());
  // Stops here on empty output, since stoul would throw.
  ASSERT_FALSE(k.salida.empty());
  const DWORD nieto = static_cast<DWORD>(std::stoul(k.salida));
  // With no wait given, the grandchild must already be gone when ejecutarHijo returns.
  EXPECT_FALSE(sigueVivo(nieto));
}

}  // namespace
}  // namespace trovak
