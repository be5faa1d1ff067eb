// clang-format off
#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>
// clang-format on

#include <cstdint>
#include <cwctype>
#include <string>
#include <vector>

#include "plataforma/dueno_escucha.h"
#include "plataforma/windows/manejador_windows.h"

namespace trovak::plataforma {

namespace {

// SID del usuario del testigo de acceso de un proceso, copiado en `datos`.
bool sidUsuario(HANDLE proceso, std::vector<unsigned char>& datos) {
  HANDLE t = nullptr;
  if (!::OpenProcessToken(proceso, TOKEN_QUERY, &t)) return false;
  const Manejador testigo(t);
  DWORD n = 0;
  ::GetTokenInformation(testigo.get(), TokenUser, nullptr, 0, &n);
  if (n == 0) return false;
  datos.assign(n, 0);
  return ::GetTokenInformation(testigo.get(), TokenUser, datos.data(), n, &n) != 0;
}

PSID sid(std::vector<unsigned char>& datos) { return reinterpret_cast<TOKEN_USER*>(datos.data())->User.Sid; }

// Nombre del ejecutable (sin carpeta, en minúsculas) de un proceso abierto o, sin él, del propio.
std::wstring nombreEjecutable(HANDLE proceso) {
  std::wstring ruta(32768, L'\0');
  DWORD n = static_cast<DWORD>(ruta.size());
  if (proceso != nullptr) {
    if (!::QueryFullProcessImageNameW(proceso, 0, ruta.data(), &n)) return {};
  } else {
    n = ::GetModuleFileNameW(nullptr, ruta.data(), n);
    if (n == 0 || n >= ruta.size()) return {};
  }
  ruta.resize(n);
  std::wstring nombre = ruta.substr(ruta.find_last_of(L"\\/") + 1);
  for (auto& c : nombre) c = static_cast<wchar_t>(std::towlower(c));
  return nombre;
}

// Procesos dueños de las escuchas TCP de IPv4 en `puerto` para 127.0.0.1 o todas las direcciones.
std::vector<DWORD> duenosEscucha(int puerto) {
  std::vector<unsigned char> tabla;
  DWORD n = 0;
  for (int intento = 0; intento < 4; ++intento) {
    const DWORD r = ::GetExtendedTcpTable(tabla.empty() ? nullptr : tabla.data(), &n, FALSE, AF_INET,
                                          TCP_TABLE_OWNER_PID_LISTENER, 0);
    if (r == NO_ERROR) break;
    if (r != ERROR_INSUFFICIENT_BUFFER) return {};
    tabla.assign(n, 0);
  }
  if (tabla.size() < sizeof(MIB_TCPTABLE_OWNER_PID)) return {};
  const auto* t = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(tabla.data());
  std::vector<DWORD> duenos;
  for (DWORD i = 0; i < t->dwNumEntries; ++i) {
    const MIB_TCPROW_OWNER_PID& fila = t->table[i];
    const bool local = fila.dwLocalAddr == htonl(INADDR_LOOPBACK) || fila.dwLocalAddr == htonl(INADDR_ANY);
    if (local && ntohs(static_cast<u_short>(fila.dwLocalPort)) == puerto) duenos.push_back(fila.dwOwningPid);
  }
  return duenos;
}

}  // namespace

DuenoEscucha revisarDuenoEscucha(std::int64_t pid, int puerto) {
  DuenoEscucha r;
  if (pid <= 0 || pid > 0xFFFFFFFFLL || puerto < 1 || puerto > 65535) return r;
  const DWORD id = static_cast<DWORD>(pid);
  // Un proceso que no se deja abrir (de otro usuario, protegido) cuenta como no propio.
  const Manejador proceso(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, id));
  if (!proceso || ::WaitForSingleObject(proceso.get(), 0) != WAIT_TIMEOUT) return r;
  r.Vivo = true;
  std::vector<unsigned char> suyo, propio;
  r.MismoUsuario = sidUsuario(proceso.get(), suyo) && sidUsuario(::GetCurrentProcess(), propio) &&
                   ::EqualSid(sid(suyo), sid(propio));
  const std::wstring nombre = nombreEjecutable(proceso.get());
  r.MismoPrograma = !nombre.empty() && nombre == nombreEjecutable(nullptr);
  const auto duenos = duenosEscucha(puerto);
  r.TieneEscucha = !duenos.empty();
  for (DWORD d : duenos) r.TieneEscucha = r.TieneEscucha && d == id;
  return r;
}

}  // namespace trovak::plataforma
