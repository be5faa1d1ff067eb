// Capa de plataforma de Windows: textos UTF-16, líneas de orden, proceso, candidatos de Edge y
// arranque de la ventana sin abrir ningún navegador (el "msedge.exe" de la prueba solo anota
// sus argumentos).
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "plataforma/codigos.h"
#include "plataforma/escritorio.h"
#include "plataforma/navegador_privado.h"
#include "plataforma/proceso.h"
#include "plataforma/windows/escritorio_windows.h"
#include "plataforma/windows/texto_windows.h"

namespace trovak {
namespace {

namespace fs = std::filesystem;
using namespace plataforma;
using namespace std::chrono_literals;

TEST(TextoWindows, UTF8YUTF16IdaYVuelta) {
  // The samples take one, two, three and four bytes per character in UTF-8, plus the empty text.
  // The four-byte one needs two UTF-16 units, so it also proves that surrogate pairs are joined
  // again on the way back.
  for (const std::string t : {"", "ascii", "ñandú", "日本語", "\xF0\x9F\x98\x80"}) {
    SCOPED_TRACE(t);
    const auto ancho = anchoDesdeUtf8(t);
    ASSERT_TRUE(ancho.has_value());
    EXPECT_EQ(utf8DesdeAncho(*ancho), t);
  }
  EXPECT_EQ(anchoDesdeUtf8("\xC3"), std::nullopt);     // secuencia cortada
  EXPECT_EQ(anchoDesdeUtf8("\xFF"), std::nullopt);     // byte que no existe en UTF-8
  EXPECT_EQ(utf8DesdeAncho(L"\xD800"), std::nullopt);  // sustituto suelto
}

TEST(TextoWindows, ArgumentoCitadoVuelveIgualPorCommandLineToArgvW) {
  // The hard cases are the backslashes next to a quote. "barra final\" has a space and so needs
  // quotes, and an undoubled final backslash would escape the closing quote and swallow the next
  // argument.
  const std::vector<std::wstring> casos = {L"simple",
                                           L"",
                                           L"con espacio",
                                           L"comilla\"dentro",
                                           L"barra\\sola",
                                           L"barra final\\",
                                           L"barras\\\\\"y comilla",
                                           L"\\\\",
                                           L"tab\tdentro",
                                           L"--app=http://127.0.0.1:8080/?t=abc",
                                           L"ñandú 日本"};
  for (const auto& c : casos) {
    SCOPED_TRACE(utf8DesdeAncho(c).value_or("?"));
    // The trailing "fin" shows whether the argument before it ended where it should: a badly
    // quoted one would change the count of 3 or the text of argv[2].
    const std::wstring linea = lineaDeOrden(L"C:\\Program Files\\x.exe", {c, L"fin"});
    int n = 0;
    wchar_t** argv = ::CommandLineToArgvW(linea.c_str(), &n);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(std::wstring(argv[0]), L"C:\\Program Files\\x.exe");
    EXPECT_EQ(std::wstring(argv[1]), c);
    EXPECT_EQ(std::wstring(argv[2]), L"fin");
    ::LocalFree(argv);
  }
}

TEST(ProcesoWindows, NoHeredarQuitaLaHerenciaDelManejador) {
  // The event is created inheritable on purpose. Without that starting point the last check of the
  // flag would pass even if noHeredar did nothing.
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE evento = ::CreateEventW(&sa, TRUE, FALSE, nullptr);
  ASSERT_NE(evento, nullptr);
  DWORD banderas = 0;
  ASSERT_TRUE(::GetHandleInformation(evento, &banderas));
  ASSERT_TRUE(banderas & HANDLE_FLAG_INHERIT);
  noHeredar(reinterpret_cast<std::intptr_t>(evento));
  ASSERT_TRUE(::GetHandleInformation(evento, &banderas));
  EXPECT_FALSE(banderas & HANDLE_FLAG_INHERIT);
  ::CloseHandle(evento);
  EXPECT_EQ(idProceso(), static_cast<long>(::GetCurrentProcessId()));
}

TEST(ProcesoWindows, BajarPrioridadSoloDelHiloQueLlama) {
  const int antes = ::GetThreadPriority(::GetCurrentThread());
  int delHilo = 0;
  // The change is made in a separate thread so that this one can serve as the control. join()
  // comes before delHilo is read, so the two threads never touch it at once.
  std::thread([&] {
    bajarPrioridadDelHilo();
    delHilo = ::GetThreadPriority(::GetCurrentThread());
  }).join();
  EXPECT_EQ(delHilo, THREAD_PRIORITY_LOWEST);
  EXPECT_EQ(::GetThreadPriority(::GetCurrentThread()), antes);
}

TEST(EscritorioWindows, CandidatosDeEdgeEnOrdenYSinVariablesVacias) {
  struct Caso {
    std::map<std::string, std::string> entorno;
    std::vector<std::wstring> esperados;
  };
  const std::wstring cola = L"\\Microsoft\\Edge\\Application\\msedge.exe";
  // An empty variable must be skipped, not joined: "" plus the tail would give
  // \Microsoft\Edge\..., a path from the root of the current drive. With no variables at all the
  // list is empty.
  const Caso casos[] = {
      {{{"ProgramFiles(x86)", "C:\\PF86"},
        {"ProgramFiles", "C:\\PF"},
        {"LOCALAPPDATA", "C:\\Users\\ñ\\AppData\\Local"}},
       {L"C:\\PF86" + cola, L"C:\\PF" + cola, L"C:\\Users\\ñ\\AppData\\Local" + cola}},
      {{{"ProgramFiles(x86)", ""}, {"ProgramFiles", "C:\\PF"}}, {L"C:\\PF" + cola}},
      {{}, {}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.esperados.size());
    // Stands in for the real environment and keeps absent (nullopt) apart from present but empty
    // (""), which the second case depends on.
    const auto leer = [&](std::string_view n) -> std::optional<std::string> {
      const auto i = c.entorno.find(std::string(n));
      if (i == c.entorno.end()) return std::nullopt;
      return i->second;
    };
    std::vector<std::wstring> obtenidos;
    for (const auto& p : candidatosEdge(leer)) obtenidos.push_back(p.wstring());
    EXPECT_EQ(obtenidos, c.esperados);
  }
}

// Variable de entorno cambiada durante la prueba y restaurada después.
class Entorno {
 public:
  Entorno(const wchar_t* nombre, const wchar_t* valor) : nombre_(nombre) {
    wchar_t b[32768];
    const DWORD n = ::GetEnvironmentVariableW(nombre, b, 32768);
    // A length of 0 means missing or empty, and 32768 or more means it did not fit. In those cases
    // anterior_ stays without a value and the destructor deletes the variable.
    if (n > 0 && n < 32768) anterior_ = std::wstring(b, n);
    ::SetEnvironmentVariableW(nombre, valor);
  }
  ~Entorno() { ::SetEnvironmentVariableW(nombre_, anterior_ ? anterior_->c_str() : nullptr); }

 private:
  // Only the pointer is kept, so the name must outlive the object; the tests pass literals. The
  // value may be a temporary, because Windows copies it during the constructor.
  const wchar_t* nombre_;
  std::optional<std::wstring> anterior_;
};

TEST(EscritorioWindows, AbrirVentanaArrancaElPrimerEdgeQueExisteConSusTresArgumentos) {
  // The random suffix gives each run its own folder, so an argumentos.txt left by an earlier run
  // cannot be taken for this one's.
  const fs::path base = fs::temp_directory_path() / (L"trovak-edge-" + fs::path(hexAleatorio(6)).wstring());
  const fs::path carpeta = base / L"Program Files" / L"Microsoft" / L"Edge" / L"Application";
  fs::create_directories(carpeta);
  fs::copy_file(fs::path(TROVAK_ECO_ARGUMENTOS), carpeta / L"msedge.exe");
  {
    // El primer candidato no existe; el segundo es el programa de la prueba.
    const Entorno x86(L"ProgramFiles(x86)", (base / L"no-existe").c_str());
    const Entorno pf(L"ProgramFiles", (base / L"Program Files").c_str());
    // Removing LOCALAPPDATA leaves the copied program as the only candidate that exists, so a real
    // Edge installed for the user is not opened.
    const Entorno local(L"LOCALAPPDATA", nullptr);
    // The space in the address checks the quoting: "abc def" must reach the program inside a
    // single argument. The call stays within this block because the variables are restored when it
    // closes.
    abrirVentana("http://127.0.0.1:8080/?t=abc def");
  }
  const fs::path salida = carpeta / L"argumentos.txt";
  // The program runs on its own, so its output is awaited for up to 200 × 50 ms = 10 s. If it
  // never appears, the read gives an empty text and the comparison fails.
  for (int i = 0; i < 200 && !fs::exists(salida); ++i) std::this_thread::sleep_for(50ms);
  std::ifstream f(salida, std::ios::binary);
  const std::string args(std::istreambuf_iterator<char>(f), {});
  EXPECT_EQ(args, "--app=http://127.0.0.1:8080/?t=abc def\n--window-size=1200,900\n--new-window\n");
  // Windows does not delete a file that this stream still holds open, so it is closed before the
  // folder is removed.
  f.close();
  std::error_code ec;
  // With ec, a failed cleanup, for example while the copied program is still running, does not
  // throw and fail the test.
  fs::remove_all(base, ec);
}

TEST(NavegadorPrivadoWindows, EntornoCerradoConSusDiecisieteVariablesYCarpetaTemporal) {
  struct Caso {
    const char* nombre;
    std::map<std::string, std::string> entorno;
    std::vector<std::string> esperado;
  };
  // The explicit length, 3 + 1 + 3 = 7, keeps the NUL inside the text; built from the literal
  // alone it would end at "con".
  const std::string nul("con\0nul", 7);
  // In the first case the inherited PATH is dropped and rebuilt from SystemRoot, and USERNAME does
  // not pass. The expected order is not the alphabetical one of the map, so it must come from the
  // function's own list. TEMP and TMP come from the folder argument.
  const Caso casos[] = {
      {"orden de la lista y PATH del sistema",
       {{"OS", "Windows_NT"},
        {"SystemRoot", "C:\\Windows"},
        {"APPDATA", "C:\\Users\\ñ\\AppData\\Roaming"},
        {"PATH", "C:\\malo"},
        {"USERNAME", "ana"}},
       {"SystemRoot=C:\\Windows", "APPDATA=C:\\Users\\ñ\\AppData\\Roaming", "OS=Windows_NT",
        "PATH=C:\\Windows\\System32;C:\\Windows", "TEMP=C:\\corrida", "TMP=C:\\corrida"}},
      {"sin SystemRoot no hay PATH; vacías y con NUL no pasan",
       {{"WINDIR", ""}, {"HOMEPATH", nul}, {"NUMBER_OF_PROCESSORS", "2"}},
       {"NUMBER_OF_PROCESSORS=2", "TEMP=C:\\corrida", "TMP=C:\\corrida"}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    const auto leer = [&](std::string_view n) -> std::optional<std::string> {
      const auto i = c.entorno.find(std::string(n));
      if (i == c.entorno.end()) return std::nullopt;
      return i->second;
    };
    EXPECT_EQ(entornoNavegador(L"C:\\corrida", leer), c.esperado);
  }
  // El paquete lleva solo el programa: dirige el Edge del equipo, sin bibliotecas a su lado.
  EXPECT_EQ(std::vector<std::string_view>(archivosNavegador().begin(), archivosNavegador().end()),
            std::vector<std::string_view>{"QuelmarBrowser22.exe"});
}

TEST(NavegadorPrivadoWindows, VariableDelEntornoPropioEnUTF8) {
  // The letter outside ASCII is in the name as well as in the value, so both the lookup and the
  // result have to be converted between UTF-8 and UTF-16.
  const Entorno e(L"TROVAK_PRUEBA_Ñ", L"valor ñandú");
  EXPECT_EQ(variableEntorno("TROVAK_PRUEBA_Ñ"), "valor ñandú");
  EXPECT_EQ(variableEntorno("TROVAK_NO_DEFINIDA_X"), std::nullopt);
  // A variable defined as empty must come back as "", unlike the undefined one above, which gives
  // nullopt.
  const Entorno vacia(L"TROVAK_PRUEBA_VACIA", L"");
  EXPECT_EQ(variableEntorno("TROVAK_PRUEBA_VACIA"), "");
}

}  // namespace
}  // namespace trovak
