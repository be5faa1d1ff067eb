// Banco de resistencia del servidor local: arranca el programa (la compilación Release del
// producto) con una carpeta personal temporal y lo somete a lo que haría un proceso local
// hostil en 127.0.0.1, solo con rutas de análisis y /api/hola (nunca una corrida de red):
//   - 12 MiB de [0,0,…] a /api/v2/correlacion, una vez y cuatro a la vez;
//   - una cabecera o una fila de 8 MiB de comas en las tres rutas con CSV;
//   - ocho clientes que envían a la vez cuerpos válidos del tamaño máximo a
//     /api/v2/correlacion mientras otro pide /api/hola cada 10 ms;
//   - clientes que atacan el servidor mismo (líneas de cabecera de 1 MB, miles de cabeceras
//     diminutas, lectores que no leen, goteo de cabeceras o de cuerpos, subidas lentas a una
//     ruta pesada, avalanchas sin token) mientras otro pide /api/hola con el token cada 10 ms
//     y la página cada 250 ms.
// De cada caso da el estado y el texto de la respuesta, el tiempo y el pico de memoria
// residente del programa (VmHWM, un programa nuevo por caso); de cada ataque, los tiempos de
// /api/hola (p50, p99, máximo, fallos), las cargas de la página, el pico de memoria y el
// máximo de hilos del programa frente a los que tiene en reposo.
//
//   banco_ataques [programa [reposo|servidor [filtro]]]
//     "reposo": solo el programa sin carga; "servidor": solo los ataques al servidor (con
//     `filtro`, los que lo contienen en su nombre).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../tests/apoyo/archivos.h"
#include "../tests/apoyo/socket_local.h"
#include "comun/json_escritor.h"
#include "datos_correlacion.h"
#include "red/reporte_json.h"

extern char** environ;

namespace trovak {
namespace {

namespace fs = std::filesystem;
using Reloj = std::chrono::steady_clock;

double msDesde(Reloj::time_point t) {
  return std::chrono::duration<double, std::milli>(Reloj::now() - t).count();
}

using prueba::leerArchivo;

// Respuesta de una petición: estado (0 si no hubo respuesta), cuerpo y milisegundos.
struct Resultado {
  int estado = 0;
  std::string cuerpo;
  double ms = 0;
};

// Una petición en una conexión nueva con Connection: close; lee hasta el cierre.
Resultado pedir(int puerto, const std::string& metodo, const std::string& ruta, const std::string& token,
                const std::string& cuerpo = "") {
  Resultado r;
  const auto inicio = Reloj::now();
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return r;
  sockaddr_in dir{};
  dir.sin_family = AF_INET;
  dir.sin_port = htons(static_cast<std::uint16_t>(puerto));
  dir.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string m = metodo + " " + ruta + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(puerto) +
                  "\r\nX-Token: " + token + "\r\nConnection: close\r\n";
  if (metodo == "POST") {
    m += "Content-Type: application/json\r\nContent-Length: " + std::to_string(cuerpo.size()) + "\r\n";
  }
  m += "\r\n";
  m += cuerpo;
  if (::connect(s, reinterpret_cast<sockaddr*>(&dir), sizeof dir) == 0) {
    std::size_t enviado = 0;
    while (enviado < m.size()) {
      const ssize_t n = ::send(s, m.data() + enviado, m.size() - enviado, MSG_NOSIGNAL);
      if (n <= 0) break;
      enviado += static_cast<std::size_t>(n);
    }
    std::string leido;
    char buf[65536];
    for (;;) {
      pollfd p{s, POLLIN, 0};
      if (::poll(&p, 1, 120000) <= 0) break;
      const ssize_t n = ::recv(s, buf, sizeof buf, 0);
      if (n <= 0) break;
      leido.append(buf, static_cast<std::size_t>(n));
    }
    if (leido.rfind("HTTP/1.1 ", 0) == 0) {
      r.estado = std::atoi(leido.c_str() + 9);
      const auto fin = leido.find("\r\n\r\n");
      if (fin != std::string::npos) r.cuerpo = leido.substr(fin + 4);
    }
  }
  ::close(s);
  r.ms = msDesde(inicio);
  return r;
}

// El programa en marcha con --sin-ventana --puerto 0 y su carpeta personal temporal.
class Programa {
 public:
  explicit Programa(const std::string& ruta) {
    std::string plantilla = "/tmp/trovak_banco_ataques_XXXXXX";
    if (!::mkdtemp(plantilla.data())) return;
    home_ = plantilla;
    std::vector<std::string> entorno;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string v(*e);
      const std::string nombre = v.substr(0, v.find('='));
      if (nombre != "HOME" && nombre != "XDG_CACHE_HOME" && nombre != "DISPLAY" &&
          nombre != "WAYLAND_DISPLAY")
        entorno.push_back(v);
    }
    entorno.push_back("HOME=" + home_.string());
    entorno.push_back("XDG_CACHE_HOME=" + (home_ / "cache").string());
    std::vector<std::string> args = {ruta, "--sin-ventana", "--puerto", "0"};
    std::vector<char*> a, e;
    for (auto& x : args) a.push_back(x.data());
    a.push_back(nullptr);
    for (auto& x : entorno) e.push_back(x.data());
    e.push_back(nullptr);
    int tubo[2];
    if (::pipe2(tubo, O_CLOEXEC) != 0) return;
    const std::string errores = (home_ / "stderr.txt").string();
    posix_spawn_file_actions_t acciones;
    posix_spawn_file_actions_init(&acciones);
    posix_spawn_file_actions_addopen(&acciones, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&acciones, tubo[1], 1);
    posix_spawn_file_actions_addopen(&acciones, 2, errores.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (posix_spawn(&pid_, a[0], &acciones, nullptr, a.data(), e.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&acciones);
    ::close(tubo[1]);
    std::string linea;
    char c;
    pollfd p{tubo[0], POLLIN, 0};
    while (::poll(&p, 1, 20000) > 0 && ::read(tubo[0], &c, 1) == 1 && c != '\n') linea += c;
    ::close(tubo[0]);
    static const std::regex patron(R"(^http://127\.0\.0\.1:([0-9]+)/\?t=([0-9a-f]{36})$)");
    std::smatch m;
    if (std::regex_match(linea, m, patron)) {
      puerto_ = std::stoi(m[1]);
      token_ = m[2];
    }
  }

  ~Programa() {
    if (pid_ > 0) {
      if (vivo()) pedir(puerto_, "POST", "/api/salir", token_);
      for (int i = 0; i < 500 && vivo(); ++i) ::usleep(10000);
      if (vivo()) ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    std::error_code ec;
    if (!home_.empty()) fs::remove_all(home_, ec);
  }

  bool listo() const { return puerto_ > 0; }
  pid_t pid() const { return pid_; }
  int puerto() const { return puerto_; }
  const std::string& token() const { return token_; }

  bool vivo() {
    int estado = 0;
    const pid_t r = ::waitpid(pid_, &estado, WNOHANG);
    if (r == pid_) {
      pid_ = -pid_;  // ya recogido
      return false;
    }
    return r == 0;
  }

  // Un campo en kB de /proc/<pid>/status, en MiB.
  double memoriaMiB(const std::string& campo) const {
    std::ifstream f("/proc/" + std::to_string(pid_) + "/status");
    std::string linea;
    while (std::getline(f, linea)) {
      if (linea.rfind(campo + ":", 0) == 0) return std::atof(linea.c_str() + campo.size() + 1) / 1024.0;
    }
    return 0;
  }

 private:
  pid_t pid_ = -1;
  fs::path home_;
  int puerto_ = 0;
  std::string token_;
};

std::string resumen(const std::string& cuerpo) {
  std::string r = cuerpo.substr(0, 90);
  while (!r.empty() && (r.back() == '\n' || r.back() == '\r')) r.pop_back();
  return r;
}

void fila(const std::string& caso, const std::vector<Resultado>& rs, double ms, Programa& p) {
  std::printf("%-54s estado %3d  %9.1f ms  pico %7.1f MiB  %s\n", caso.c_str(), rs.empty() ? 0 : rs[0].estado,
              ms, p.memoriaMiB("VmHWM"), rs.empty() ? "" : resumen(rs[0].cuerpo).c_str());
  for (std::size_t i = 1; i < rs.size(); ++i) {
    if (rs[i].estado != rs[0].estado || rs[i].cuerpo != rs[0].cuerpo)
      std::printf("    (petición %zu: estado %d %s)\n", i, rs[i].estado, resumen(rs[i].cuerpo).c_str());
  }
  std::fflush(stdout);
}

// `n` peticiones iguales a la vez; devuelve sus resultados y el tiempo total.
std::vector<Resultado> enParalelo(int n, const std::function<Resultado()>& f, double& ms) {
  std::vector<Resultado> rs(static_cast<std::size_t>(n));
  const auto inicio = Reloj::now();
  std::vector<std::thread> hilos;
  for (int i = 0; i < n; ++i) hilos.emplace_back([&, i] { rs[static_cast<std::size_t>(i)] = f(); });
  for (auto& h : hilos) h.join();
  ms = msDesde(inicio);
  return rs;
}

// Un caso con un programa nuevo: `n` envíos simultáneos del mismo cuerpo a `ruta`.
void caso(const std::string& programa, const std::string& nombre, const std::string& ruta,
          const std::string& cuerpo, int n = 1) {
  Programa p(programa);
  if (!p.listo()) {
    std::printf("%-54s el programa no arrancó\n", nombre.c_str());
    return;
  }
  double ms = 0;
  const auto rs = enParalelo(
      n, [&] { return pedir(p.puerto(), "POST", ruta, p.token(), cuerpo); }, ms);
  fila(nombre, rs, ms, p);
  if (!p.vivo()) std::printf("    ¡el programa terminó durante el caso!\n");
}

double percentil(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const auto i = static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

// Ocho clientes con cuerpos válidos del tamaño máximo, `rondas` veces cada uno, y /api/hola
// cada 10 ms mientras tanto.
void cargaValida(const std::string& programa, const std::string& cuerpo, int clientes, int rondas) {
  Programa p(programa);
  if (!p.listo()) return;
  std::atomic<bool> parar{false};
  std::vector<double> hola;
  int holaFallidas = 0;
  std::thread sondeo([&] {
    while (!parar) {
      const Resultado r = pedir(p.puerto(), "GET", "/api/hola", p.token());
      if (r.estado == 200) {
        hola.push_back(r.ms);
      } else {
        ++holaFallidas;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  std::vector<double> tiempos;
  std::vector<int> estados;
  std::mutex mu;
  const auto inicio = Reloj::now();
  std::vector<std::thread> hilos;
  for (int c = 0; c < clientes; ++c) {
    hilos.emplace_back([&] {
      for (int i = 0; i < rondas; ++i) {
        const Resultado r = pedir(p.puerto(), "POST", "/api/v2/correlacion", p.token(), cuerpo);
        std::lock_guard<std::mutex> l(mu);
        tiempos.push_back(r.ms);
        estados.push_back(r.estado);
      }
    });
  }
  for (auto& h : hilos) h.join();
  const double total = msDesde(inicio);
  parar = true;
  sondeo.join();
  const auto correctas = std::count(estados.begin(), estados.end(), 200);
  std::printf("%d clientes x %d cuerpos válidos de %.1f MiB: %zd/%zu con 200 en %.0f ms; pico %.1f MiB\n",
              clientes, rondas, static_cast<double>(cuerpo.size()) / 1048576.0, correctas, estados.size(),
              total, p.memoriaMiB("VmHWM"));
  std::printf("    correlación: p50 %.0f ms  p99 %.0f ms  máx %.0f ms\n", percentil(tiempos, 0.5),
              percentil(tiempos, 0.99), percentil(tiempos, 1.0));
  std::printf("    /api/hola (%zu peticiones, %d sin 200): p50 %.2f ms  p99 %.2f ms  máx %.2f ms\n",
              hola.size(), holaFallidas, percentil(hola, 0.5), percentil(hola, 0.99), percentil(hola, 1.0));
  std::fflush(stdout);
}

// Conexión a 127.0.0.1 (bloqueante, con 2 s de plazo para enviar y recibir); con `ventana`,
// búfer de recepción de 2048 bytes y segmentos de 536 antes de conectar. -1 si falla.
int conectar(int puerto, bool ventana = false) {
  return prueba::conectarBucleLocal(puerto, [ventana](int s) {
    if (ventana) {
      const int rcv = 2048, mss = 536;
      ::setsockopt(s, SOL_SOCKET, SO_RCVBUF, &rcv, sizeof rcv);
      ::setsockopt(s, IPPROTO_TCP, TCP_MAXSEG, &mss, sizeof mss);
    }
    const timeval plazo{2, 0};
    ::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &plazo, sizeof plazo);
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &plazo, sizeof plazo);
  });
}

// Envía lo que pueda de `m` (para al primer error o plazo vencido).
bool enviarTodo(int s, std::string_view m) {
  while (!m.empty()) {
    const ssize_t n = ::send(s, m.data(), m.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    m.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Lee hasta el cierre o el plazo del socket, descartando.
void leerHastaCierre(int s) {
  char buf[65536];
  while (::recv(s, buf, sizeof buf, 0) > 0) {
  }
}

// Solo los ataques cuyo nombre contiene este texto (vacío: todos).
std::string filtroAtaques;

// Un cliente atacante: corre hasta que `parar` se ponga a true.
using Atacante = std::function<void(const Programa&, const std::atomic<bool>& parar)>;

int hilosDe(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  for (std::string linea; std::getline(f, linea);) {
    if (linea.rfind("Threads:", 0) == 0) return std::atoi(linea.c_str() + 8);
  }
  return 0;
}

// Un ataque con un programa nuevo: `clientes` hilos con `atacante` durante `duracion` mientras se
// pide /api/hola con el token cada 10 ms y la página cada 250 ms. `adicional`, si hay, corre a la
// vez y da una línea más para el informe.
void ataque(const std::string& programa, const std::string& nombre, int clientes, const Atacante& atacante,
            std::chrono::milliseconds duracion = std::chrono::milliseconds(5000),
            const std::function<std::string(const Programa&)>& adicional = nullptr) {
  if (nombre.find(filtroAtaques) == std::string::npos) return;
  Programa p(programa);
  if (!p.listo()) {
    std::printf("%-58s el programa no arrancó\n", nombre.c_str());
    return;
  }
  pedir(p.puerto(), "GET", "/api/hola", p.token());
  const int hilosReposo = hilosDe(p.pid());
  std::atomic<bool> parar{false}, fin{false};
  std::atomic<int> hilosMax{0};
  std::thread medidor([&] {
    while (!fin) {
      hilosMax = std::max(hilosMax.load(), hilosDe(p.pid()));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  std::vector<std::thread> atacantes;
  for (int i = 0; i < clientes; ++i) atacantes.emplace_back([&] { atacante(p, parar); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // el ataque ya en marcha
  std::vector<double> hola;
  int holaFallidas = 0, paginas = 0, paginasBien = 0;
  std::string extra;
  std::thread otro;
  if (adicional) otro = std::thread([&] { extra = adicional(p); });
  const auto inicio = Reloj::now();
  auto proximaPagina = inicio;
  while (Reloj::now() - inicio < duracion) {
    const Resultado r = pedir(p.puerto(), "GET", "/api/hola", p.token());
    if (r.estado == 200) {
      hola.push_back(r.ms);
    } else {
      ++holaFallidas;
    }
    if (Reloj::now() >= proximaPagina) {
      proximaPagina += std::chrono::milliseconds(250);
      ++paginas;
      const Resultado pg = pedir(p.puerto(), "GET", "/?t=" + p.token(), "");
      if (pg.estado == 200 && pg.cuerpo.find("</html>") != std::string::npos) ++paginasBien;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (otro.joinable()) otro.join();
  parar = true;
  for (auto& h : atacantes) h.join();
  fin = true;
  medidor.join();
  std::printf(
      "%-58s hola %zu/%d p50 %5.2f p99 %6.2f máx %7.2f ms  página %d/%d  pico %6.1f MiB  hilos %d (reposo %d)%s\n",
      nombre.c_str(), hola.size(), static_cast<int>(hola.size()) + holaFallidas, percentil(hola, 0.5),
      percentil(hola, 0.99), percentil(hola, 1.0), paginasBien, paginas, p.memoriaMiB("VmHWM"),
      hilosMax.load(), hilosReposo, p.vivo() ? "" : "  ¡el programa terminó!");
  if (!extra.empty()) std::printf("    %s\n", extra.c_str());
  std::fflush(stdout);
}

void ataquesAlServidor(const std::string& programa) {
  const auto lineaPeticion = [](const Programa& p, const std::string& metodo, const std::string& ruta) {
    return metodo + " " + ruta + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(p.puerto()) + "\r\n";
  };
  // Una petición sin token con una cabecera de 1 MB; 400 en total entre los clientes.
  const std::string megaCabecera = "X-Relleno: " + std::string(1u << 20, 'a') + "\r\n\r\n";
  std::atomic<int> enviadas{0};
  ataque(programa, "400 líneas de cabecera de 1 MB sin token (8 clientes)", 8,
         [&](const Programa& p, const std::atomic<bool>& parar) {
           while (!parar && enviadas++ < 400) {
             const int s = conectar(p.puerto());
             if (s < 0) continue;
             enviarTodo(s, lineaPeticion(p, "GET", "/api/hola") + megaCabecera);
             leerHastaCierre(s);
             ::close(s);
           }
         });
  // 209.000 cabeceras "a:b" en 1 MiB, 31 clientes a la vez sin parar.
  std::string diminutas;
  while (diminutas.size() < (1u << 20)) diminutas += "a:b\r\n";
  diminutas += "\r\n";
  ataque(programa, "1 MiB de cabeceras a:b sin token (31 clientes)", 31,
         [&](const Programa& p, const std::atomic<bool>& parar) {
           while (!parar) {
             const int s = conectar(p.puerto());
             if (s < 0) continue;
             enviarTodo(s, lineaPeticion(p, "GET", "/api/hola") + diminutas);
             leerHastaCierre(s);
             ::close(s);
           }
         });
  // 32 conexiones de ventana pequeña con 1000 GET encadenados sin token que nunca leen; al
  // cerrarse, vuelven a empezar.
  ataque(programa, "32 lectores que no leen, 1000 GET encadenados sin token", 32,
         [&](const Programa& p, const std::atomic<bool>& parar) {
           std::string encadenadas;
           for (int i = 0; i < 1000; ++i) encadenadas += lineaPeticion(p, "GET", "/api/hola") + "\r\n";
           while (!parar) {
             const int s = conectar(p.puerto(), true);
             if (s < 0) continue;
             enviarTodo(s, encadenadas);
             while (!parar) {  // sin leer, hasta que el servidor cierre
               pollfd pf{s, POLLRDHUP, 0};
               if (::poll(&pf, 1, 100) > 0) break;
             }
             ::close(s);
           }
         });
  // 200 conexiones que gotean sus cabeceras sin token (un byte cada 100 ms).
  ataque(programa, "goteo de cabeceras sin token (200 conexiones)", 20,
         [&](const Programa& p, const std::atomic<bool>& parar) {
           const std::string m = lineaPeticion(p, "GET", "/api/hola") + "X-Relleno: " + std::string(200, 'g');
           std::vector<int> ss;
           std::vector<std::size_t> pos;
           while (!parar) {
             while (ss.size() < 10) {
               const int s = conectar(p.puerto());
               if (s < 0) break;
               ss.push_back(s);
               pos.push_back(0);
             }
             for (std::size_t i = 0; i < ss.size();) {
               if (pos[i] < m.size() && ::send(ss[i], m.data() + pos[i]++, 1, MSG_NOSIGNAL) == 1) {
                 ++i;
                 continue;
               }
               ::close(ss[i]);
               ss.erase(ss.begin() + static_cast<std::ptrdiff_t>(i));
               pos.erase(pos.begin() + static_cast<std::ptrdiff_t>(i));
             }
             std::this_thread::sleep_for(std::chrono::milliseconds(100));
           }
           for (int s : ss) ::close(s);
         });
  // Cuerpos con token que gotean un byte cada 100 ms y nunca se completan, en una ruta ligera y
  // en una pesada; en la pesada, además, el tiempo de una correlación normal mientras tanto.
  const auto goteoCuerpo = [&](const std::string& ruta) {
    return [&, ruta](const Programa& p, const std::atomic<bool>& parar) {
      const std::string m = lineaPeticion(p, "POST", ruta) + "X-Token: " + p.token() +
                            "\r\nContent-Type: application/json\r\nContent-Length: 1000\r\n\r\n";
      while (!parar) {
        const int s = conectar(p.puerto());
        if (s < 0) continue;
        bool bien = enviarTodo(s, m);
        // Nunca llega a los 1000 bytes declarados: el manejador no llega a correr.
        for (int enviados = 0; bien && !parar && enviados < 500; ++enviados) {
          bien = ::send(s, " ", 1, MSG_NOSIGNAL) == 1;
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ::close(s);
      }
    };
  };
  ataque(programa, "32 cuerpos que gotean con token, /api/v2/detener", 32, goteoCuerpo("/api/v2/detener"));
  ataque(programa, "31 subidas lentas con token, /api/v2/correlacion", 31, goteoCuerpo("/api/v2/correlacion"),
         std::chrono::milliseconds(5000), [](const Programa& p) {
           std::vector<double> ms;
           std::vector<int> estados;
           for (int i = 0; i < 4; ++i) {
             const Resultado r = pedir(p.puerto(), "POST", "/api/v2/correlacion", p.token(), "{}");
             ms.push_back(r.ms);
             estados.push_back(r.estado);
           }
           char linea[200];
           std::snprintf(linea, sizeof linea,
                         "correlación normal durante el ataque: estados %d %d %d %d, máx %.0f ms", estados[0],
                         estados[1], estados[2], estados[3], percentil(ms, 1.0));
           return std::string(linea);
         });
  // Avalanchas sin token: 30 conexiones que encadenan peticiones y vuelven a conectar al
  // cerrarse, y 40 clientes que piden una y leen la respuesta.
  ataque(programa, "avalancha sin token, 30 conexiones encadenando", 30,
         [&](const Programa& p, const std::atomic<bool>& parar) {
           std::string tanda;
           for (int i = 0; i < 50; ++i) tanda += lineaPeticion(p, "GET", "/api/hola") + "\r\n";
           while (!parar) {
             const int s = conectar(p.puerto());
             if (s < 0) continue;
             enviarTodo(s, tanda);
             leerHastaCierre(s);  // 30 conexiones a la vez como mucho
             ::close(s);
           }
         });
  ataque(programa, "40 inundadores sin token que leen la respuesta", 40,
         [&](const Programa& p, const std::atomic<bool>& parar) {
           while (!parar) pedir(p.puerto(), "GET", "/api/hola", "");
         });
}

void reposo(const std::string& programa) {
  Programa p(programa);
  if (!p.listo()) return;
  std::vector<double> hola;
  for (int i = 0; i < 200; ++i) hola.push_back(pedir(p.puerto(), "GET", "/api/hola", p.token()).ms);
  std::printf("%-54s pico %.1f MiB; /api/hola p50 %.2f ms  p99 %.2f ms\n", "programa en reposo",
              p.memoriaMiB("VmHWM"), percentil(hola, 0.5), percentil(hola, 0.99));
}

int ejecutar(const std::string& programa, const std::string& modo) {
  if (modo == "servidor") {
    reposo(programa);
    ataquesAlServidor(programa);
    return 0;
  }
  const bool soloReposo = modo == "reposo";
  const std::string fixturas = TROVAK_DIR_FIXTURAS;
  const std::string corrida = leerArchivo(fixturas + "/analisis/corrida_wifi.json");
  const std::string vistas = leerArchivo(fixturas + "/ingreso/reporte_valido.json");
  const std::string telemetria = leerArchivo(fixturas + "/analisis/telemetria_servidor.csv");
  if (corrida.empty() || vistas.empty() || telemetria.empty()) {
    std::fprintf(stderr, "faltan las fixturas en %s\n", fixturas.c_str());
    return 1;
  }
  reposo(programa);
  if (soloReposo) return 0;

  // 12 MiB de [0,0,…]: el límite de la ruta.
  std::string ceros = "[0";
  while (ceros.size() + 3 <= 12'582'912) ceros += ",0";
  ceros += "]";
  caso(programa, "12 MiB de [0,0,...] a /api/v2/correlacion", "/api/v2/correlacion", ceros);
  caso(programa, "12 MiB de [0,0,...], cuatro a la vez", "/api/v2/correlacion", ceros, 4);

  // 8 MiB de comas en la cabecera o en una fila de datos.
  const std::string comas(8'388'608 - 64, ',');
  const std::string cabeceraTelemetria = telemetria.substr(0, telemetria.find('\n') + 1);
  const std::string apache = "utc_minuto,paso,metodo,conteo,medidos,mayor_60s,mediana_ms,p95_ms,max_ms\n";
  const auto cuerpoRed = [&](const std::string& csv) {
    return "{\"reporte\":" + corrida + ",\"csv\":" + cadenaJSON(csv) + "}";
  };
  const auto cuerpoVistas = [&](const std::string& csv) {
    return "{\"reporte\":" + vistas + ",\"csv\":" + cadenaJSON(csv) + "}";
  };
  caso(programa, "cabecera de 8 MiB de comas, /api/v2/correlacion", "/api/v2/correlacion", cuerpoRed(comas));
  caso(programa, "fila de 8 MiB de comas, /api/v2/correlacion", "/api/v2/correlacion",
       cuerpoRed(cabeceraTelemetria + comas.substr(cabeceraTelemetria.size())));
  caso(programa, "cabecera de 8 MiB de comas, /api/v21/correlacion", "/api/v21/correlacion",
       cuerpoVistas(comas));
  caso(programa, "fila de 8 MiB de comas, /api/v21/correlacion", "/api/v21/correlacion",
       cuerpoVistas(apache + comas.substr(apache.size())));
  caso(programa, "cabecera de 8 MiB de comas, /api/v21/correlacion-fpm", "/api/v21/correlacion-fpm",
       cuerpoVistas(comas));
  caso(programa, "fila de 8 MiB de comas, /api/v21/correlacion-fpm", "/api/v21/correlacion-fpm",
       cuerpoVistas("utc_minuto,clase,conteo\n" + comas.substr(32)));

  // La mayor corrida que admite la ruta (250 ciclos de 5 muestras) con el CSV de ~8 MiB.
  const std::string valido =
      "{\"reporte\":" + reporteRedJSON(banco::informe(250, 5)) + ",\"csv\":" + cadenaJSON(banco::csv()) + "}";
  cargaValida(programa, valido, 8, 3);
  ataquesAlServidor(programa);
  return 0;
}

}  // namespace
}  // namespace trovak

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  if (argc > 3) trovak::filtroAtaques = argv[3];
  return trovak::ejecutar(argc > 1 ? argv[1] : TROVAK_PROGRAMA, argc > 2 ? argv[2] : "");
}
