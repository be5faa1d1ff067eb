// Hechos del dueño de una escucha del bucle local en Windows: tabla TCP con el proceso dueño,
// usuario del proceso y nombre de su ejecutable.
// clang-format off
#include <winsock2.h>
#include <windows.h>
// clang-format on

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "plataforma/dueno_escucha.h"
#include "plataforma/windows/manejador_windows.h"
#include "plataforma/windows/winsock_windows.h"

namespace trovak {
namespace {

using namespace plataforma;
using namespace std::chrono_literals;

// Socket que escucha en 127.0.0.1 en un puerto libre.
struct Escucha {
  Escucha() {
    iniciarWinsock();
    s = Socket(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int n = sizeof a;
    if (::bind(s.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(s.get(), 4) != 0 ||
        ::getsockname(s.get(), reinterpret_cast<sockaddr*>(&a), &n) != 0) {
      return;
    }
    puerto = ntohs(a.sin_port);
  }
  Socket s;
  int puerto = 0;
};

// Un hijo_prueba que duerme hasta que se le termina.
struct Durmiente {
  Durmiente() {
    std::wstring linea = L"hijo_prueba dormir";
    STARTUPINFOW inicio{};
    inicio.cb = sizeof inicio;
    PROCESS_INFORMATION p{};
    if (::CreateProcessW(fs_programa().c_str(), linea.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                         &inicio, &p)) {
      proceso = Manejador(p.hProcess);
      hilo = Manejador(p.hThread);
      pid = p.dwProcessId;
    }
  }
  ~Durmiente() {
    if (proceso) {
      ::TerminateProcess(proceso.get(), 0);
      ::WaitForSingleObject(proceso.get(), 5000);
    }
  }
  static std::wstring fs_programa() {
    const std::string r = TROVAK_HIJO_PRUEBA;
    return std::wstring(r.begin(), r.end());
  }
  Manejador proceso, hilo;
  DWORD pid = 0;
};

TEST(DuenoEscuchaWindows, SoloElProcesoDuenoDeLaEscucha) {
  Escucha propia;
  ASSERT_GT(propia.puerto, 0);
  int puertoCerrado = 0;
  {
    Escucha cerrada;
    puertoCerrado = cerrada.puerto;
  }
  Durmiente otro;
  ASSERT_NE(otro.pid, 0u);
  DWORD terminado = 0;
  {
    Durmiente breve;
    terminado = breve.pid;
  }
  // Wine (8.0) no da el proceso dueño de un socket en la tabla TCP (lo da como 0): la escucha
  // no se puede atribuir a nadie y ninguna instancia se toma por propia.
  const bool wine = ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
  const auto yo = static_cast<std::int64_t>(::GetCurrentProcessId());
  struct Caso {
    const char* nombre;
    std::int64_t pid;
    int puerto;
    bool vivo, usuario, programa, escucha;
  };
  const Caso casos[] = {
      {"este proceso y su escucha", yo, propia.puerto, true, true, true, !wine},
      {"nadie escucha en el puerto", yo, puertoCerrado, true, true, true, false},
      {"otro programa sin la escucha", otro.pid, propia.puerto, true, true, false, false},
      {"proceso terminado", terminado, propia.puerto, false, false, false, false},
      {"pid 0", 0, propia.puerto, false, false, false, false},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    const DuenoEscucha d = revisarDuenoEscucha(c.pid, c.puerto);
    EXPECT_EQ(d.Vivo, c.vivo);
    EXPECT_EQ(d.MismoUsuario, c.usuario);
    EXPECT_EQ(d.MismoPrograma, c.programa);
    EXPECT_EQ(d.TieneEscucha, c.escucha);
  }
}

}  // namespace
}  // namespace trovak
