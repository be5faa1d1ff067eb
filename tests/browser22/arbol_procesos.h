// Un proceso con todos sus descendientes vivos (el navegador y sus procesos auxiliares) y la
// memoria de cada uno, leídos de /proc: para las cifras de las pruebas y del banco.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace trovak::pruebas {

// `raiz` y todos sus descendientes vivos, por el padre de cada proceso (/proc/PID/stat).
inline std::vector<pid_t> arbolDeProcesos(pid_t raiz) {
  std::map<pid_t, pid_t> padres;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string n = e.path().filename().string();
    if (n.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream f(e.path() / "stat");
    std::string linea;
    std::getline(f, linea);
    const auto cierre = linea.rfind(')');
    if (cierre == std::string::npos) continue;
    std::istringstream resto(linea.substr(cierre + 2));
    char estado = 0;
    pid_t padre = 0;
    resto >> estado >> padre;
    padres[std::stoi(n)] = padre;
  }
  std::vector<pid_t> r;
  for (const auto& [pid, _] : padres) {
    for (pid_t p = pid; p > 1;) {
      if (p == raiz) {
        r.push_back(pid);
        break;
      }
      const auto it = padres.find(p);
      p = it == padres.end() ? 0 : it->second;
    }
  }
  return r;
}

// Memoria residente (RSS) y proporcional (PSS: las páginas compartidas, repartidas entre
// todos los procesos del equipo que las usan) de un proceso, en MiB (/proc/PID/smaps_rollup).
struct MemoriaProceso {
  double rss = 0, pss = 0;
};
inline MemoriaProceso memoriaDe(pid_t pid) {
  MemoriaProceso m;
  std::ifstream f("/proc/" + std::to_string(pid) + "/smaps_rollup");
  for (std::string clave; f >> clave;) {
    double kb = 0;
    if (clave == "Rss:" && f >> kb) m.rss = kb / 1024;
    if (clave == "Pss:" && f >> kb) m.pss = kb / 1024;
    f.ignore(1 << 20, '\n');
  }
  return m;
}

}  // namespace trovak::pruebas
