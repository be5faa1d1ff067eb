// Una corrida de red del programa de pruebas dentro del banco de red: el programa corre en
// el espacio del cliente y se le habla por su API local (127.0.0.1 de ese espacio) desde
// un proceso hijo que entra en él. Sobre la topología del banco se añade:
//   - en el servidor, direcciones públicas para el ERP (con su propio servidor HTTPS, normal
//     o con la página del ERP demorada) y para el NTP (chrony, solo dentro del banco);
//   - en el router, la ruta hacia ellas; el router es la puerta de enlace del cliente;
//   - en el archivo hosts del cliente, erp.trovak.test y ntp.trovak.test en esas direcciones.
// Los controles (google, cloudflare) son los servidores normales del banco. Nada sale de
// los espacios del banco.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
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

#include "banco_red.h"

namespace trovak::pruebas {

inline constexpr const char* kIPERPPublica = "198.20.2.10";
inline constexpr const char* kIPNTPPublica = "198.20.2.13";

struct RespuestaAPI {
  int estado = 0;
  std::map<std::string, std::string> cabeceras;  // nombres en minúsculas
  std::string cuerpo;
};

// Envía `peticion` tal cual al puerto `puerto` de 127.0.0.1 desde el espacio del cliente del
// banco y lee la respuesta hasta que el programa cierra la conexión.
inline std::optional<RespuestaAPI> pedirEnCliente(BancoRed& banco, int puerto, const std::string& peticion) {
  const auto crudo = banco.ejecutarFuncion(
      banco.cliente(),
      [&peticion, puerto] {
        const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in d{};
        d.sin_family = AF_INET;
        d.sin_port = htons(static_cast<uint16_t>(puerto));
        inet_pton(AF_INET, "127.0.0.1", &d.sin_addr);
        std::string r;
        if (connect(s, reinterpret_cast<sockaddr*>(&d), sizeof d) == 0 &&
            write(s, peticion.data(), peticion.size()) == static_cast<ssize_t>(peticion.size())) {
          char buf[65536];
          for (ssize_t n; (n = read(s, buf, sizeof buf)) > 0;) r.append(buf, static_cast<std::size_t>(n));
        }
        close(s);
        return r;
      },
      std::chrono::seconds(10));
  if (!crudo) return std::nullopt;
  const std::string& c = *crudo;
  const auto fin = c.find("\r\n\r\n");
  if (c.rfind("HTTP/1.1 ", 0) != 0 || fin == std::string::npos) return std::nullopt;
  RespuestaAPI r;
  r.estado = std::stoi(c.substr(9, 3));
  std::istringstream cab(c.substr(0, fin));
  std::string l;
  std::getline(cab, l);
  while (std::getline(cab, l)) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    const auto dos = l.find(':');
    if (dos == std::string::npos) continue;
    std::string nombre = l.substr(0, dos);
    for (char& ch : nombre) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    std::string valor = l.substr(dos + 1);
    if (!valor.empty() && valor.front() == ' ') valor.erase(0, 1);
    r.cabeceras[nombre] = valor;
  }
  r.cuerpo = c.substr(fin + 4);
  return r;
}

// Cifras del proceso del programa, leídas de /proc.
struct CifrasProceso {
  double picoResidenteMiB = 0;  // VmHWM
  double residenteAnonMiB = 0;  // RssAnon ahora: memoria propia del proceso
  double residenteArchMiB = 0;  // RssFile ahora: páginas de bibliotecas y del ejecutable
  double cpuMs = 0;             // tiempo de CPU de usuario y de sistema
};

class CorridaEnBanco {
 public:
  // Monta el banco y sus servidores; `modoERP` es el modo del servidor del ERP ("normal" o
  // "erp-lento:MS"). nullptr y `error` si algo falla.
  static std::unique_ptr<CorridaEnBanco> crear(const std::string& modoERP, std::string& error,
                                               Plataforma plataforma = Plataforma::linux) {
    std::unique_ptr<CorridaEnBanco> c(new CorridaEnBanco());
    c->plataforma_ = plataforma;
    c->banco_ = BancoRed::crear(error);
    if (!c->banco_ || !c->banco_->iniciarServidoresHTTPS(error) || !c->montar(modoERP, error)) return nullptr;
    return c;
  }

  BancoRed& banco() { return *banco_; }

  // Arranca el programa en el cliente (el de Linux, o pulsometrix.exe bajo wine64 con el
  // prefijo del banco) con el puerto automático, y lee su puerto y su token del archivo de
  // instancia.
  bool arrancarPrograma(std::string& error) {
    namespace fs = std::filesystem;
    const std::vector<std::string> opciones = {"--sin-ventana", "--puerto", "0"};
    std::vector<std::string> orden;
    if (plataforma_ == Plataforma::windows) {
      orden = banco_->ordenProgramaWindows(error);
      if (orden.empty()) return false;
      // El prefijo del banco es una copia del de la compilación: nada de una ejecución anterior.
      std::error_code ec;
      fs::remove_all(carpetaDatos(), ec);
    } else {
      const fs::path home = fs::path(banco_->carpeta()) / "home";
      std::error_code ec;
      fs::create_directories(home, ec);
      orden = {"env", "HOME=" + home.string(), "XDG_CACHE_HOME=" + (home / "cache").string(),
               TROVAK_PROGRAMA};
    }
    orden.insert(orden.end(), opciones.begin(), opciones.end());
    pid_ = banco_->iniciar(banco_->cliente(), orden, "", std::chrono::milliseconds(0), error);
    if (pid_ < 0) return false;
    // Bajo Wine el primer arranque en el prefijo nuevo del banco tarda unos segundos más.
    for (int i = 0; i < 300; ++i) {
      std::ifstream f(carpetaDatos() / "instancia.json");
      std::stringstream s;
      s << f.rdbuf();
      // El archivo se escribe de una vez (se renombra sobre el anterior): o falta o está entero.
      const auto instancia = nlohmann::json::parse(s.str(), nullptr, false);
      if (instancia.is_object() && instancia.contains("puerto") && instancia.contains("token")) {
        puerto_ = instancia["puerto"].get<int>();
        token_ = instancia["token"].get<std::string>();
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    error = "el programa no escribió su archivo de instancia";
    return false;
  }

  // Carpeta de datos del programa: en la caché del HOME del banco (Linux) o en los datos
  // locales del usuario de Windows del prefijo de Wine del banco.
  std::filesystem::path carpetaDatos() const {
    namespace fs = std::filesystem;
    const fs::path base = plataforma_ == Plataforma::windows ? fs::path(banco_->datosLocalesWindows())
                                                             : fs::path(banco_->carpeta()) / "home" / "cache";
    return base / "TrovakPulsometrixV23";
  }

  const std::string& token() const { return token_; }
  // Puerto que el programa eligió (el del archivo de instancia).
  int puerto() const { return puerto_; }

  // Código de salida del programa, o nullopt si no terminó dentro del plazo.
  std::optional<int> esperarSalida(std::chrono::milliseconds plazo) { return banco_->esperar(pid_, plazo); }

  pid_t pid() const { return pid_; }

  // El registro del programa (registro.log de su carpeta de datos), para explicar un fallo.
  std::string registroDelPrograma() const {
    std::ifstream f(carpetaDatos() / "registro.log");
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }

  // Una petición a la API del programa, con el token y el host permitidos.
  std::optional<RespuestaAPI> pedir(const std::string& metodo, const std::string& ruta,
                                    const std::string& cuerpo = "") {
    return pedirCrudo(metodo + " " + ruta + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(puerto_) +
                      "\r\nX-Token: " + token_ + "\r\nContent-Type: application/json\r\nContent-Length: " +
                      std::to_string(cuerpo.size()) + "\r\nConnection: close\r\n\r\n" + cuerpo);
  }

  // Envía `peticion` tal cual al puerto del programa desde el espacio del cliente y lee la
  // respuesta hasta que el programa cierra la conexión.
  std::optional<RespuestaAPI> pedirCrudo(const std::string& peticion) {
    return pedirEnCliente(*banco_, puerto_, peticion);
  }

  // Pico de memoria residente y CPU del programa hasta ahora.
  std::optional<CifrasProceso> cifras() const {
    CifrasProceso c;
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    bool hay = false;
    for (std::string l; std::getline(status, l);) {
      if (l.rfind("VmHWM:", 0) == 0) {
        c.picoResidenteMiB = std::stod(l.substr(6)) / 1024.0;
        hay = true;
      } else if (l.rfind("RssAnon:", 0) == 0) {
        c.residenteAnonMiB = std::stod(l.substr(8)) / 1024.0;
      } else if (l.rfind("RssFile:", 0) == 0) {
        c.residenteArchMiB = std::stod(l.substr(8)) / 1024.0;
      }
    }
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string texto((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto cierre = texto.rfind(')');
    if (!hay || cierre == std::string::npos) return std::nullopt;
    std::istringstream campos(texto.substr(cierre + 2));
    std::vector<std::string> v;
    for (std::string x; campos >> x;) v.push_back(x);
    if (v.size() < 13) return std::nullopt;
    // Tras el nombre: estado es el campo 3; utime y stime los 14 y 15.
    const double ticks = std::stod(v[11]) + std::stod(v[12]);
    c.cpuMs = ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
    return c;
  }

  // Nombre del ejecutable del proceso (para comprobar que el pid es el del programa).
  std::string nombreProceso() const {
    std::ifstream f("/proc/" + std::to_string(pid_) + "/comm");
    std::string n;
    std::getline(f, n);
    return n;
  }

 private:
  CorridaEnBanco() = default;

  bool en(const std::string& espacio, const std::vector<std::string>& argv, std::string& error) {
    const ResultadoProceso r = banco_->ejecutar(espacio, argv, std::chrono::seconds(10));
    if (r.codigo == 0) return true;
    error = "falló en " + espacio + ":";
    for (const auto& a : argv) error += " " + a;
    error += " → " + r.salida;
    return false;
  }

  bool montar(const std::string& modoERP, std::string& error) {
    namespace fs = std::filesystem;
    const std::string cli = banco_->cliente(), rut = banco_->router(), srv = banco_->servidor();
    if (!en(srv, {"ip", "addr", "add", std::string(kIPERPPublica) + "/32", "dev", "srv0"}, error) ||
        !en(srv, {"ip", "addr", "add", std::string(kIPNTPPublica) + "/32", "dev", "srv0"}, error) ||
        !en(rut, {"ip", "route", "add", "198.20.2.0/24", "via", kIPServidor}, error))
      return false;

    // El archivo hosts del cliente: ERP y NTP solo en sus direcciones públicas.
    const fs::path hosts = fs::path("/etc/netns") / cli / "hosts";
    std::string nuevo;
    {
      std::ifstream f(hosts);
      for (std::string l; std::getline(f, l);) {
        if (l.find("erp.trovak.test") != std::string::npos || l.find("ntp.trovak.test") != std::string::npos)
          continue;
        nuevo += l + "\n";
      }
    }
    nuevo += std::string(kIPERPPublica) + " erp.trovak.test\n" + kIPNTPPublica + " ntp.trovak.test\n";
    {
      std::ofstream f(hosts, std::ios::trunc);
      f << nuevo;
      if (!f) {
        error = "no se pudo escribir el archivo hosts del cliente";
        return false;
      }
    }

    // Servidor HTTPS propio del ERP en su dirección pública.
    const std::string certificados = fs::path(rutaCAPruebas()).parent_path().string();
    if (banco_->iniciar(srv,
                        {TROVAK_SERVIDOR_HTTPS_PRUEBA, "--certificados", certificados, "--escucha",
                         std::string(kIPERPPublica) + ":443:" + kHostERP.nombre + ":" + modoERP},
                        "listo", std::chrono::seconds(15), error) < 0)
      return false;

    // chrony como servidor NTP del banco: -x para que nunca toque el reloj de la máquina,
    // sin servidores de origen (solo su reloj local).
    const fs::path dir = banco_->carpeta();
    {
      std::ofstream conf(dir / "chrony.conf");
      conf << "local stratum 10\nallow all\ncmdport 0\nbindcmdaddress /\npidfile "
           << (dir / "chronyd.pid").string() << "\n";
      if (!conf) {
        error = "no se pudo escribir chrony.conf";
        return false;
      }
    }
    if (banco_->iniciar(
            srv, {"chronyd", "-x", "-d", "-L", "2", "-u", "root", "-f", (dir / "chrony.conf").string()}, "",
            std::chrono::milliseconds(0), error) < 0)
      return false;
    for (int i = 0; i < 50; ++i) {
      const ResultadoProceso ss =
          banco_->ejecutar(srv, {"ss", "-Hunl", "sport", "=", ":123"}, std::chrono::seconds(5));
      if (ss.codigo == 0 && !ss.salida.empty())
        return banco_->esperarPuerto(kIPERPPublica, 443, std::chrono::seconds(10));
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    error = "chronyd no abrió el puerto 123";
    return false;
  }

  std::unique_ptr<BancoRed> banco_;
  Plataforma plataforma_ = Plataforma::linux;
  pid_t pid_ = -1;
  int puerto_ = 0;
  std::string token_;
};

}  // namespace trovak::pruebas
