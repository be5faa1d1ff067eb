#include <arpa/inet.h>
#include <dirent.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "plataforma/dueno_escucha.h"

namespace trovak::plataforma {

namespace {

std::optional<std::string> enlace(const std::string& ruta) {
  std::string destino(PATH_MAX, '\0');
  const ssize_t n = ::readlink(ruta.c_str(), destino.data(), destino.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= destino.size()) return std::nullopt;
  destino.resize(static_cast<std::size_t>(n));
  return destino;
}

// Nombre del ejecutable de un proceso; un archivo reemplazado mientras corría sigue valiendo.
std::optional<std::string> nombreEjecutable(const std::string& procPid) {
  auto ruta = enlace(procPid + "/exe");
  if (!ruta) return std::nullopt;
  constexpr std::string_view kBorrado = " (deleted)";
  if (ruta->size() > kBorrado.size() && ruta->ends_with(kBorrado))
    ruta->resize(ruta->size() - kBorrado.size());
  return ruta->substr(ruta->rfind('/') + 1);
}

// El proceso sigue en marcha: existe y no es un zombi a la espera de su padre.
bool procesoVivo(const std::string& procPid) {
  std::ifstream f(procPid + "/stat");
  std::string linea;
  if (!std::getline(f, linea)) return false;
  const auto cierre = linea.rfind(')');
  if (cierre == std::string::npos || cierre + 2 >= linea.size()) return false;
  const char estado = linea[cierre + 2];
  return estado != 'Z' && estado != 'X';
}

// Usuario real y efectivo iguales a los de este proceso (línea "Uid:" de status).
bool mismoUsuario(const std::string& procPid) {
  std::ifstream f(procPid + "/status");
  std::string linea;
  while (std::getline(f, linea)) {
    if (!linea.starts_with("Uid:")) continue;
    std::istringstream campos(linea.substr(4));
    long real = -1, efectivo = -1;
    campos >> real >> efectivo;
    return campos && real == static_cast<long>(::getuid()) && efectivo == static_cast<long>(::geteuid());
  }
  return false;
}

// Inodos de los sockets que escuchan en el puerto para 127.0.0.1 (o para todas las
// direcciones) según /proc/net/tcp: "sl local rem st … uid timeout inode".
std::vector<std::string> inodosEscucha(int puerto) {
  std::vector<std::string> inodos;
  std::ifstream f("/proc/net/tcp");
  std::string linea;
  std::getline(f, linea);  // títulos
  while (std::getline(f, linea)) {
    std::istringstream campos(linea);
    std::string sl, local, remota, estado, colas, temporizador, reintentos, uid, espera, inodo;
    if (!(campos >> sl >> local >> remota >> estado >> colas >> temporizador >> reintentos >> uid >> espera >>
          inodo)) {
      continue;
    }
    const auto dosPuntos = local.find(':');
    if (estado != "0A" || dosPuntos != 8) continue;
    // La dirección va tal como está en memoria (orden de red) escrita como un entero.
    const auto direccion = static_cast<std::uint32_t>(std::strtoul(local.substr(0, 8).c_str(), nullptr, 16));
    const long p = std::strtol(local.substr(9).c_str(), nullptr, 16);
    if (p != puerto || (direccion != htonl(INADDR_LOOPBACK) && direccion != htonl(INADDR_ANY))) continue;
    inodos.push_back(inodo);
  }
  return inodos;
}

// Todos los `inodos` están entre los descriptores del proceso.
bool tieneSockets(const std::string& procPid, const std::vector<std::string>& inodos) {
  if (inodos.empty()) return false;
  DIR* d = ::opendir((procPid + "/fd").c_str());
  if (d == nullptr) return false;
  std::size_t hallados = 0;
  std::vector<bool> visto(inodos.size(), false);
  while (const dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    const auto destino = enlace(procPid + "/fd/" + e->d_name);
    if (!destino) continue;
    for (std::size_t i = 0; i < inodos.size(); ++i) {
      if (!visto[i] && *destino == "socket:[" + inodos[i] + "]") {
        visto[i] = true;
        ++hallados;
      }
    }
  }
  ::closedir(d);
  return hallados == inodos.size();
}

}  // namespace

DuenoEscucha revisarDuenoEscucha(std::int64_t pid, int puerto) {
  DuenoEscucha r;
  if (pid <= 0 || pid > INT_MAX || puerto < 1 || puerto > 65535) return r;
  const std::string procPid = "/proc/" + std::to_string(pid);
  r.Vivo = procesoVivo(procPid);
  if (!r.Vivo) return r;
  r.MismoUsuario = mismoUsuario(procPid);
  const auto suyo = nombreEjecutable(procPid);
  r.MismoPrograma = suyo && suyo == nombreEjecutable("/proc/self");
  r.TieneEscucha = tieneSockets(procPid, inodosEscucha(puerto));
  return r;
}

}  // namespace trovak::plataforma
