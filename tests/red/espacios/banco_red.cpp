/*
 * Builds a closed test network from three network namespaces and runs programs inside it, by
 * driving the ip command and other tools as child processes. lanzar forks a program with its
 * output on a pipe and leerHasta reads that pipe against a deadline; correr joins both for
 * commands that end, while iniciar keeps a background process in procesos_. crear sweeps leftovers
 * of dead runs, picks unique names and calls montar; a failure at that point goes through the same
 * desmontar as normal destruction. The server-starting methods need a mounted bench and report
 * readiness through a line of output, a TCP probe or a socket file.
 */
#include "banco_red.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <thread>

#include "trovak/configuracion.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace trovak::pruebas {

namespace {

using Reloj = std::chrono::steady_clock;

// Proceso hijo con su salida estándar en una tubería. PR_SET_PDEATHSIG lo mata si el
// proceso de la prueba muere sin limpiar.
pid_t lanzar(const std::vector<std::string>& argv, int& lectura) {
  int tubo[2];
  // Both ends close on exec, so the program does not keep stray copies of the pipe. The copy that
  // dup2 makes as standard output lacks that flag and survives.
  if (pipe2(tubo, O_CLOEXEC) != 0) return -1;
  std::vector<char*> args;
  // The pointers borrow from argv, which outlives the exec. The array is built before fork, so the
  // child has no memory to allocate.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t padre = getpid();
  const pid_t pid = fork();
  if (pid < 0) {
    close(tubo[0]);
    close(tubo[1]);
    return -1;
  }
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died between fork and prctl, no death signal would ever come. A changed parent
    // pid reveals that case and the child leaves at once.
    if (getppid() != padre) _exit(127);
    dup2(tubo[1], STDOUT_FILENO);
    const int nulo = open("/dev/null", O_RDONLY);
    // A program that reads standard input gets end of file instead of waiting on the terminal.
    // Standard error stays inherited, so it is not part of the captured text.
    if (nulo >= 0) dup2(nulo, STDIN_FILENO);
    execvp(args[0], args.data());
    _exit(127);
  }
  // The parent must drop its write end, or its own copy would keep the pipe open and reads would
  // never reach end of file.
  close(tubo[1]);
  lectura = tubo[0];
  return pid;
}

// Lee de `fd` hasta el fin, hasta el plazo o (si no está vacía) hasta una línea `hasta`.
bool leerHasta(int fd, std::string& salida, Reloj::time_point plazo, std::string_view hasta = {}) {
  char buf[4096];
  while (true) {
    // The whole text is scanned again after each read because a line can arrive in pieces: "lis"
    // and then "to" match "listo" on the second pass. A last line without its newline counts too.
    if (!hasta.empty()) {
      std::istringstream s(salida);
      for (std::string l; std::getline(s, l);)
        if (l == hasta) return true;
    }
    // The time left is worked out again on each turn, so interrupted calls or a slow trickle of
    // output cannot stretch the deadline. Less than one millisecond rounds down to 0 and counts as
    // expired.
    const auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(plazo - Reloj::now()).count();
    if (resta <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    const int r = poll(&p, 1, static_cast<int>(resta));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // End of file is success only when reading to the end. If a line was awaited, the scan above
    // has already missed it, so the writer closed its output without printing it.
    if (n <= 0) return hasta.empty();
    salida.append(buf, static_cast<std::size_t>(n));
  }
}

// Runs a command to its end and collects its output. A failed fork returns the default result,
// with codigo -1 and vencido false; a program that cannot be executed gives 127, from the child's
// _exit.
ResultadoProceso correr(const std::vector<std::string>& argv, std::chrono::milliseconds plazo) {
  ResultadoProceso r;
  int fd = -1;
  const pid_t pid = lanzar(argv, fd);
  if (pid < 0) return r;
  // The end of the output stands for the end of the command. It comes when the last holder of the
  // write end closes it, so a descendant that inherited standard output also holds this call, up
  // to plazo.
  const bool fin = leerHasta(fd, r.salida, Reloj::now() + plazo);
  close(fd);
  if (!fin) {
    kill(pid, SIGKILL);
    r.vencido = true;
  }
  int estado = 0;
  // Reaps the child after a kill as well, so no zombie stays behind. The empty body only repeats
  // the wait when a signal interrupts it.
  while (waitpid(pid, &estado, 0) < 0 && errno == EINTR) {
  }
  if (!r.vencido && WIFEXITED(estado)) r.codigo = WEXITSTATUS(estado);
  return r;
}

// Turns the result of correr into a yes or no with a fixed limit of 20 seconds. Anything but exit
// code 0 fails, and error then holds the command joined by spaces, such as "falló: ip netns add
// NAME".
bool ok(const std::vector<std::string>& argv, std::string& error) {
  const ResultadoProceso r = correr(argv, 20s);
  if (r.codigo == 0) return true;
  std::string cmd;
  for (const auto& a : argv) cmd += (cmd.empty() ? "" : " ") + a;
  error = "falló: " + cmd;
  return false;
}

bool escribir(const fs::path& ruta, const std::string& texto) {
  std::ofstream f(ruta, std::ios::trunc);
  f << texto;
  return static_cast<bool>(f);
}

// Signal 0 delivers nothing and only checks that the pid exists. EPERM means that it exists but
// belongs to someone else, so it still counts as alive.
bool procesoVivo(pid_t pid) { return kill(pid, 0) == 0 || errno == EPERM; }

// Mata los procesos que aún estén dentro del espacio y lo borra con sus archivos.
void borrarEspacio(const std::string& ns) {
  // Processes go first, because a namespace lives on while a process is inside it, even once its
  // name is deleted. Results are not checked, so this also works on a bench mounted halfway: an
  // unknown name yields no pids and the loop does nothing.
  const ResultadoProceso pids = correr({"ip", "netns", "pids", ns}, 5s);
  std::istringstream s(pids.salida);
  for (long p; s >> p;) kill(static_cast<pid_t>(p), SIGKILL);
  correr({"ip", "netns", "del", ns}, 10s);
  std::error_code ec;
  fs::remove_all(fs::path("/etc/netns") / ns, ec);
}

// Borra espacios y carpetas de bancos cuyo proceso ya no existe (p. ej. una prueba matada
// por plazo). El pid va en el nombre: "tvk<pid>-…".
void limpiarRestos() {
  // This must accept the names that crear builds. The suffix is optional because the temporary
  // folder carries the bare prefix: both "tvk4321-a1b2c3" and "tvk4321-a1b2c3-cli" match, and
  // group 1 gives pid 4321.
  static const std::regex patron("^tvk([0-9]+)-[0-9a-f]+(-cli|-rut|-srv)?$");
  std::error_code ec;
  // Both folders are walked because the files in /etc/netns can outlast the namespace of the same
  // name. A base that does not exist sets ec and gives an empty loop.
  for (const char* base : {"/run/netns", "/etc/netns"}) {
    for (const auto& e : fs::directory_iterator(base, ec)) {
      std::smatch m;
      const std::string nombre = e.path().filename().string();
      // The owner's pid decides, so benches of tests running at the same time, and others of this
      // very process, are left alone.
      if (std::regex_match(nombre, m, patron) && !procesoVivo(static_cast<pid_t>(std::stol(m[1].str()))))
        borrarEspacio(nombre);
    }
  }
  for (const auto& e : fs::directory_iterator(fs::temp_directory_path(), ec)) {
    std::smatch m;
    const std::string nombre = e.path().filename().string();
    if (std::regex_match(nombre, m, patron) && !procesoVivo(static_cast<pid_t>(std::stol(m[1].str()))))
      fs::remove_all(e.path(), ec);
  }
}

// Gives a std::string, so that callers can append "/32" with +, which two plain character pointers
// do not allow.
std::string ipDe(const HostPrueba& h) { return h.ip; }

constexpr const char* kWineserver = "/usr/lib/wine/wineserver";

// La compilación de pruebas para Windows que nombra TROVAK_WINDOWS_PRUEBAS (vacía si no).
std::string carpetaWindows() {
  const char* dir = std::getenv("TROVAK_WINDOWS_PRUEBAS");
  // getenv returns null for an unset variable and a std::string cannot be built from null. Unset
  // and empty therefore look the same to callers, which test empty().
  return dir ? std::string(dir) : std::string();
}

// Copia del prefijo de Wine `plantilla` en `destino`. Las bibliotecas y programas de Windows
// (cientos de MB que Wine no reescribe mientras no cambie su versión) se enlazan con enlaces
// duros; el registro y los demás archivos, que Wine sí reescribe, se copian.
bool copiarPrefijoWine(const fs::path& plantilla, const fs::path& destino, std::string& error) {
  static const std::regex binario(R"(.*\.(dll|exe|drv|sys|ocx|cpl|acm|ax|tlb|ds|msstyles|nls|ttf))",
                                  std::regex::icase);
  std::error_code ec;
  // Declared outside the loop so that the error message can name the entry being copied when the
  // failure happened.
  fs::path nuevo = destino;
  fs::create_directories(destino, ec);
  for (auto it = fs::recursive_directory_iterator(plantilla, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // Sin seguir enlaces: los de drive_c (carpetas del usuario) y dosdevices se copian como enlaces.
    nuevo = destino / it->path().lexically_relative(plantilla);
    // Links are tested first because is_directory and is_regular_file follow them: a link to a
    // folder would otherwise be recreated as a real, empty folder.
    if (it->is_symlink(ec)) {
      fs::copy_symlink(it->path(), nuevo, ec);
    } else if (it->is_directory(ec)) {
      fs::create_directory(nuevo, ec);
    } else if (it->is_regular_file(ec)) {
      if (!std::regex_match(it->path().filename().string(), binario)) {
        fs::copy_file(it->path(), nuevo, ec);
      } else {
        fs::create_hard_link(it->path(), nuevo, ec);
        if (ec) {  // otro sistema de archivos
          // A failed link is not final, since a full copy replaces it. The error must be cleared,
          // and the copy then sets ec with its own result.
          ec.clear();
          fs::copy_file(it->path(), nuevo, ec);
        }
      }
    }
    // Leaves before the loop's increment, which would overwrite ec and hide the failure.
    if (ec) break;
  }
  if (!ec) return true;
  // The message is built before the cleanup because remove_all reuses ec. Removing the partial
  // copy lets a later attempt start from nothing.
  error = "no se pudo copiar el prefijo de Wine en " + nuevo.string() + ": " + ec.message();
  fs::remove_all(destino, ec);
  return false;
}

}  // namespace

std::string rutaCAPruebas() { return std::string(config::caPruebas); }

// Looks in three fixed folders and ignores PATH, whereas lanzar finds programs through PATH.
bool existePrograma(const char* nombre) {
  for (const char* dir : {"/usr/bin", "/bin", "/usr/sbin"}) {
    if (access((std::string(dir) + "/" + nombre).c_str(), X_OK) == 0) return true;
  }
  return false;
}

// The cheap check comes first, before any process is started. A missing ip shows up as code 127,
// which is not 0 either.
std::optional<std::string> BancoRed::motivoNoDisponible() {
  if (geteuid() != 0)
    return std::string(
        "las pruebas en espacios de red necesitan root (crean namespaces con ip netns); se saltan");
  if (correr({"ip", "-V"}, 5s).codigo != 0) return std::string("falta la orden ip (iproute2); se saltan");
  return std::nullopt;
}

// Checks run from the variable to the folder to Wine, so the message names the first thing
// missing. A given .exe is not checked until ordenWine is asked for it.
std::optional<std::string> BancoRed::motivoSinWindows() {
  const std::string dir = carpetaWindows();
  if (dir.empty())
    return std::string(
        "sin gemelos de Windows: TROVAK_WINDOWS_PRUEBAS no nombra la compilación de pruebas para Windows (scripts/compilar-windows --probar la pone); se saltan");
  if (!fs::is_directory(fs::path(dir) / "gemelos"))
    return std::string(
        "TROVAK_WINDOWS_PRUEBAS=" + dir +
        " no tiene la carpeta gemelos/: compile antes con scripts/compilar-windows; se saltan");
  if (access("/usr/lib/wine/wine64", X_OK) != 0)
    return std::string(
        "falta wine64 (/usr/lib/wine/wine64): scripts/instalar-dependencias --windows lo instala; se saltan");
  return std::nullopt;
}

std::unique_ptr<BancoRed> BancoRed::crear(std::string& error) {
  limpiarRestos();
  // The constructor is private, so make_unique cannot reach it.
  std::unique_ptr<BancoRed> b(new BancoRed());
  std::random_device azar;
  std::ostringstream p;
  // The mask keeps 24 random bits, at most six hexadecimal digits. Pid and digits together must
  // keep the form that limpiarRestos recognises, or leftovers would never be swept.
  p << "tvk" << getpid() << "-" << std::hex << (azar() & 0xffffff);
  b->prefijo_ = p.str();
  b->cliente_ = b->prefijo_ + "-cli";
  b->router_ = b->prefijo_ + "-rut";
  b->servidor_ = b->prefijo_ + "-srv";
  b->carpeta_ = (fs::temp_directory_path() / b->prefijo_).string();
  std::error_code ec;
  fs::create_directories(b->carpeta_, ec);
  if (ec) {
    error = "no se pudo crear la carpeta del banco: " + ec.message();
    return nullptr;
  }
  if (!b->montar(error)) return nullptr;  // el destructor borra lo creado
  return b;
}

bool BancoRed::montar(std::string& error) {
  // Set before the first command, so that a failure halfway still makes desmontar delete the
  // namespaces already added.
  montado_ = true;
  for (const std::string& ns : {cliente_, router_, servidor_}) {
    if (!ok({"ip", "netns", "add", ns}, error)) return false;
    // Sin IPv6: la red del banco es solo IPv4, como los destinos de prueba.
    if (!ok({"ip", "netns", "exec", ns, "sysctl", "-qw", "net.ipv6.conf.all.disable_ipv6=1"}, error) ||
        !ok({"ip", "netns", "exec", ns, "sysctl", "-qw", "net.ipv6.conf.default.disable_ipv6=1"}, error) ||
        !ok({"ip", "-n", ns, "link", "set", "lo", "up"}, error))
      return false;
  }
  // Los extremos veth se crean ya dentro de sus espacios: nada toca el espacio de la máquina.
  if (!ok({"ip", "link", "add", "cli0", "netns", cliente_, "type", "veth", "peer", "name", "rut0", "netns",
           router_},
          error) ||
      !ok({"ip", "link", "add", "rut1", "netns", router_, "type", "veth", "peer", "name", "srv0", "netns",
           servidor_},
          error))
    return false;
  const std::vector<std::vector<std::string>> ordenes = {
      {"ip", "-n", cliente_, "addr", "add", std::string(kIPCliente) + "/24", "dev", "cli0"},
      {"ip", "-n", cliente_, "link", "set", "cli0", "up"},
      {"ip", "-n", router_, "addr", "add", std::string(kIPRouterCliente) + "/24", "dev", "rut0"},
      {"ip", "-n", router_, "addr", "add", std::string(kIPRouterServidor) + "/24", "dev", "rut1"},
      {"ip", "-n", router_, "link", "set", "rut0", "up"},
      {"ip", "-n", router_, "link", "set", "rut1", "up"},
      {"ip", "-n", servidor_, "addr", "add", std::string(kIPServidor) + "/24", "dev", "srv0"},
      {"ip", "-n", servidor_, "link", "set", "srv0", "up"},
      {"ip", "netns", "exec", router_, "sysctl", "-qw", "net.ipv4.ip_forward=1"},
      {"ip", "-n", cliente_, "route", "add", "default", "via", kIPRouterCliente},
      {"ip", "-n", servidor_, "route", "add", "198.18.1.0/24", "via", kIPRouterServidor},
  };
  for (const auto& o : ordenes)
    if (!ok(o, error)) return false;
  for (const HostPrueba& h : kHostsPrueba)
    if (!ok({"ip", "-n", servidor_, "addr", "add", ipDe(h) + "/32", "dev", "srv0"}, error)) return false;

  // Resolución de nombres del cliente: solo el archivo hosts, nunca un DNS.
  const fs::path etc = fs::path("/etc/netns") / cliente_;
  std::error_code ec;
  fs::create_directories(etc, ec);
  std::string hosts = "127.0.0.1 localhost\n";
  for (const HostPrueba& h : kHostsPrueba) hosts += std::string(h.ip) + " " + h.nombre + "\n";
  const std::string nss =
      "passwd: files\ngroup: files\nshadow: files\ngshadow: files\nhosts: files\nnetworks: files\n"
      "protocols: files\nservices: files\nethers: files\nrpc: files\n";
  if (ec || !escribir(etc / "hosts", hosts) || !escribir(etc / "nsswitch.conf", nss) ||
      !escribir(etc / "resolv.conf", "nameserver 127.0.0.1\noptions timeout:1 attempts:1\n")) {
    error = "no se pudo escribir " + etc.string();
    return false;
  }
  return true;
}

void BancoRed::desmontar() {
  // El wineserver del banco (y los servicios de Wine que arrancó) termina antes que los espacios.
  if (prefijoWine_) correr({"env", "WINEPREFIX=" + carpeta_ + "/wine", kWineserver, "-k"}, 10s);
  // Signals go to all of them before the first wait, so they end in parallel. Reaping them here
  // keeps them from staying as zombies of the test process.
  for (pid_t p : procesos_) kill(p, SIGKILL);
  for (pid_t p : procesos_) {
    while (waitpid(p, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  procesos_.clear();
  if (montado_) {
    // Also ends processes that procesos_ does not know, such as children that a started program
    // left in the namespace.
    for (const std::string& ns : {cliente_, router_, servidor_}) borrarEspacio(ns);
    montado_ = false;
  }
  std::error_code ec;
  if (!carpeta_.empty()) fs::remove_all(carpeta_, ec);
}

BancoRed::~BancoRed() { desmontar(); }

ResultadoProceso BancoRed::ejecutar(const std::string& espacio, const std::vector<std::string>& argv,
                                    std::chrono::milliseconds plazo) {
  // ip netns exec enters the namespace and then becomes the program, so the pid and the exit code
  // are the program's own. If ip cannot enter, the code is that of ip.
  std::vector<std::string> todo = {"ip", "netns", "exec", espacio};
  todo.insert(todo.end(), argv.begin(), argv.end());
  return correr(todo, plazo);
}

std::vector<std::string> BancoRed::ordenWindows(const std::string& programa, std::string& error) {
  const std::string dir = carpetaWindows();
  // An empty folder is passed on as it is, so that ordenWine reports the missing variable. Joined
  // to a name it would turn into a relative path and a misleading error. With a folder,
  // "conexion_prueba" becomes gemelos/conexion_prueba.exe under it.
  return ordenWine(dir.empty() ? dir : (fs::path(dir) / "gemelos" / (programa + ".exe")).string(), error);
}

std::vector<std::string> BancoRed::ordenProgramaWindows(std::string& error) {
  const std::string dir = carpetaWindows();
  return ordenWine(dir.empty() ? dir : (fs::path(dir) / "pulsometrix.exe").string(), error);
}

std::vector<std::string> BancoRed::ordenNavegadorWindows(std::string& error) {
  const std::string dir = carpetaWindows();
  return ordenWine(dir.empty() ? dir : (fs::path(dir) / "browser22" / "QuelmarBrowser22.exe").string(),
                   error);
}

std::vector<std::string> BancoRed::ordenWine(const std::string& exe, std::string& error) {
  if (exe.empty()) {
    error = "TROVAK_WINDOWS_PRUEBAS no nombra la compilación de pruebas para Windows";
    return {};
  }
  if (!fs::is_regular_file(exe)) {
    error = "falta " + exe + ": compile la variante de pruebas para Windows (scripts/compilar-windows)";
    return {};
  }
  const fs::path prefijo = fs::path(carpeta_) / "wine";
  // The prefix is prepared once per bench, on the first command that finds its program. Later
  // commands share it, and with it the same wineserver.
  if (!prefijoWine_) {
    // Copiar el prefijo ya creado por la compilación cuesta menos de un segundo; crearlo, unos
    // 15 s (wine-ejecutar lo hace si falta la plantilla).
    const fs::path plantilla = fs::path(carpetaWindows()) / "wine";
    // system.reg marks a template that Wine has already filled. If the copy fails, prefijoWine_
    // stays false and the next call tries again.
    if (fs::is_regular_file(plantilla / "system.reg") && !copiarPrefijoWine(plantilla, prefijo, error))
      return {};
    // Set even without a template, since the launcher then creates the prefix at the same path and
    // desmontar has a wineserver to stop.
    prefijoWine_ = true;
  }
  return {TROVAK_WINE_EJECUTAR, "--prefijo", prefijo.string(), exe};
}

std::string BancoRed::datosLocalesWindows() const {
  // Wine crea el perfil del usuario de Linux en drive_c/users/<usuario>/AppData/Local.
  std::error_code ec;
  for (const auto& u : fs::directory_iterator(fs::path(carpeta_) / "wine" / "drive_c" / "users", ec)) {
    const fs::path local = u.path() / "AppData" / "Local";
    // Public is the shared profile, not the user's. The first other profile that has the folder is
    // returned; before Wine creates users the loop is empty.
    if (u.path().filename() != "Public" && fs::is_directory(local, ec)) return local.string();
  }
  return {};
}

pid_t BancoRed::iniciar(const std::string& espacio, const std::vector<std::string>& argv,
                        std::string_view lineaListo, std::chrono::milliseconds plazo, std::string& error) {
  std::vector<std::string> todo = {"ip", "netns", "exec", espacio};
  todo.insert(todo.end(), argv.begin(), argv.end());
  int fd = -1;
  const pid_t pid = lanzar(todo, fd);
  if (pid < 0) {
    error = "no se pudo lanzar " + argv.front();
    return -1;
  }
  // Recorded before waiting for readiness, because parar acts only on pids in this list and the
  // destructor must find the process too.
  procesos_.push_back(pid);
  // With an empty lineaListo this returns right after the fork, so a pid does not prove that the
  // program could be executed. Such callers check readiness themselves, by port or by socket file.
  if (!lineaListo.empty()) {
    std::string salida;
    if (!leerHasta(fd, salida, Reloj::now() + plazo, lineaListo)) {
      close(fd);
      error = argv.front() + " no quedó listo: " + salida;
      parar(pid);
      return -1;
    }
  }
  // La salida que siga se descarta: un hilo la drena para que el proceso nunca se bloquee.
  std::thread([fd] {
    // The thread owns fd from here on and touches no member of the bench, so it may outlive it. It
    // ends when the last writer closes the pipe.
    char buf[1024];
    while (read(fd, buf, sizeof buf) > 0) {
    }
    close(fd);
  }).detach();
  return pid;
}

// A pid that is not in the list is ignored. One already reaped may have been reused by the system,
// so it must not be signalled.
void BancoRed::parar(pid_t pid) {
  for (auto it = procesos_.begin(); it != procesos_.end(); ++it) {
    if (*it != pid) continue;
    kill(pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    // erase invalidates the iterator, so the loop cannot go on after it.
    procesos_.erase(it);
    return;
  }
}

std::optional<int> BancoRed::esperar(pid_t pid, std::chrono::milliseconds plazo) {
  const auto it = std::find(procesos_.begin(), procesos_.end(), pid);
  if (it == procesos_.end()) return std::nullopt;
  const auto fin = Reloj::now() + plazo;
  for (;;) {
    int estado = 0;
    const pid_t r = waitpid(pid, &estado, WNOHANG);
    if (r == pid) {
      // The process is reaped at this point, so it leaves the list whether it exited or died by a
      // signal. After a timeout it stays, and can be awaited again or stopped.
      procesos_.erase(it);
      if (!WIFEXITED(estado)) return std::nullopt;
      return WEXITSTATUS(estado);
    }
    if (r < 0 && errno != EINTR) return std::nullopt;
    // Tested after waitpid, so a plazo of 0 still checks the process once.
    if (Reloj::now() >= fin) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Forks without exec: f works on a copy of the test's memory, so changes to captured variables are
// lost and only the returned text crosses the pipe. The test process itself never leaves its own
// network namespace.
std::optional<std::string> BancoRed::ejecutarFuncion(const std::string& espacio,
                                                     const std::function<std::string()>& f,
                                                     std::chrono::milliseconds plazo) {
  const std::string ruta = "/run/netns/" + espacio;
  int tubo[2];
  if (pipe2(tubo, O_CLOEXEC) != 0) return std::nullopt;
  const pid_t pid = fork();
  if (pid < 0) {
    close(tubo[0]);
    close(tubo[1]);
    return std::nullopt;
  }
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    close(tubo[0]);
    const int ns = open(ruta.c_str(), O_RDONLY | O_CLOEXEC);
    // Codes 2 and 3 separate a failed entry from a failed write for someone tracing the child; the
    // caller gets nullopt for both.
    if (ns < 0 || setns(ns, CLONE_NEWNET) != 0) _exit(2);
    const std::string r = f();
    // write may accept only part of the text, for instance when the pipe is full, so it continues
    // from the bytes already sent.
    for (std::size_t hecho = 0; hecho < r.size();) {
      const ssize_t n = write(tubo[1], r.data() + hecho, r.size() - hecho);
      if (n <= 0) _exit(3);
      hecho += static_cast<std::size_t>(n);
    }
    // Leaves without running destructors or exit handlers, which in this copy of the process would
    // act on the parent's resources, such as the bench itself.
    _exit(0);
  }
  close(tubo[1]);
  std::string salida;
  const bool fin = leerHasta(tubo[0], salida, Reloj::now() + plazo);
  close(tubo[0]);
  if (!fin) kill(pid, SIGKILL);
  int estado = 0;
  while (waitpid(pid, &estado, 0) < 0 && errno == EINTR) {
  }
  // Partial text from a failed or killed child is dropped. An empty string is a valid result and
  // differs from nullopt.
  if (!fin || !WIFEXITED(estado) || WEXITSTATUS(estado) != 0) return std::nullopt;
  return salida;
}

// The probe runs inside the client because the bench addresses do not exist in the test's own
// namespace. Each success opens a TCP connection and closes it without sending anything.
bool BancoRed::esperarPuerto(const std::string& ip, int puerto, std::chrono::milliseconds plazo) {
  const auto r = ejecutarFuncion(
      cliente_,
      [&] {
        const auto hasta = Reloj::now() + plazo;
        while (Reloj::now() < hasta) {
          // A fresh socket for each try, since one whose connect failed cannot be reused portably.
          const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
          sockaddr_in d{};
          d.sin_family = AF_INET;
          d.sin_port = htons(static_cast<uint16_t>(puerto));
          inet_pton(AF_INET, ip.c_str(), &d.sin_addr);
          const bool conectado = connect(s, reinterpret_cast<sockaddr*>(&d), sizeof d) == 0;
          close(s);
          if (conectado) return std::string("si");
          std::this_thread::sleep_for(50ms);
        }
        return std::string("no");
      },
      plazo + 2s);
  return r && *r == "si";
}

std::string BancoRed::iniciarPantalla(const std::string& pantalla, std::string& error) {
  // Starts between 90 and 489 depending on the pid, so parallel tests tend to begin apart, and
  // moves up past numbers with a lock file. Pid 1234 gives 90 + 34 = 124, hence ":124" and socket
  // X124.
  int n = 90 + (getpid() % 400);
  while (fs::exists("/tmp/.X" + std::to_string(n) + "-lock")) ++n;
  const std::string display = ":" + std::to_string(n);
  if (iniciar(cliente_, {"Xvfb", display, "-nolisten", "tcp", "-screen", "0", pantalla, "-nocursor"}, "", 0ms,
              error) < 0)
    return {};
  const fs::path socket = "/tmp/.X11-unix/X" + std::to_string(n);
  // Waits at most 100 times 50 ms, about 5 seconds, and stops as soon as the socket appears.
  for (int i = 0; i < 100 && !fs::exists(socket); ++i) std::this_thread::sleep_for(50ms);
  if (fs::exists(socket)) return display;
  error = "Xvfb no arrancó";
  return {};
}

bool BancoRed::iniciarERPSimulado(const std::string& programa, const std::string& registro,
                                  std::string& error) {
  const std::string ca = rutaCAPruebas();
  if (ca.empty()) {
    error = "esta compilación no tiene TROVAK_CA_PRUEBAS";
    return false;
  }
  // Uses ejecutar and not ok, so that the generator's own output can go into the error.
  const ResultadoProceso certificados =
      ejecutar(cliente_, {TROVAK_GENERAR_CERTIFICADOS, ca, kHostERP.nombre, kHostGoogle.nombre}, 30s);
  if (certificados.codigo != 0) {
    error = "no se pudieron crear los certificados: " + certificados.salida;
    return false;
  }
  if (iniciar(servidor_,
              {programa, "--certificados", fs::path(ca).parent_path().string(), "--registro", registro,
               "--escucha", std::string(kHostERP.ip) + ":" + kHostERP.nombre, "--escucha",
               std::string(kHostGoogle.ip) + ":" + kHostGoogle.nombre},
              "listo", 15s, error) < 0)
    return false;
  if (!esperarPuerto(kHostERP.ip, 443, 10s)) {
    error = "el ERP simulado no acepta conexiones";
    return false;
  }
  return true;
}

bool BancoRed::iniciarServidoresHTTPS(std::string& error, int msTLSLento) {
  const std::string ca = rutaCAPruebas();
  if (ca.empty()) {
    error = "esta compilación no tiene TROVAK_CA_PRUEBAS: configure con -DTROVAK_CA_PRUEBAS=<ruta>";
    return false;
  }
  const std::string dir = fs::path(ca).parent_path().string();
  // The foreign name comes first and then the table's hosts, so the server started below finds a
  // certificate for each name it is given.
  std::vector<std::string> gen = {TROVAK_GENERAR_CERTIFICADOS, ca, kNombreCertificadoAjeno};
  for (const HostPrueba& h : kHostsPrueba) gen.push_back(h.nombre);
  if (!ok(gen, error)) return false;

  auto escucha = [](const HostPrueba& h, const std::string& cert, const std::string& modo) {
    return std::string(h.ip) + ":443:" + cert + ":" + modo;
  };
  std::vector<std::string> argv = {TROVAK_SERVIDOR_HTTPS_PRUEBA, "--certificados", dir, "--registro",
                                   carpeta_ + "/peticiones.jsonl"};
  for (const HostPrueba& h : {kHostERP, kHostGoogle, kHostCloudflare, kHostSYNPerdido})
    argv.insert(argv.end(), {"--escucha", escucha(h, h.nombre, "normal")});
  // The address belongs to one host and the certificate to another name, so a client that checks
  // names must reject it.
  argv.insert(argv.end(), {"--escucha", escucha(kHostNombreErroneo, kNombreCertificadoAjeno, "normal")});
  argv.insert(argv.end(), {"--escucha", escucha(kHostTLSLento, kHostTLSLento.nombre,
                                                "lento-tls:" + std::to_string(msTLSLento))});
  argv.insert(argv.end(), {"--escucha", escucha(kHostMudo, kHostMudo.nombre, "mudo")});
  if (iniciar(servidor_, argv, "listo", 15s, error) < 0) return false;

  // HTTP/2 con nghttpd: solo habla h2, así que una respuesta correcta prueba que se negoció.
  const fs::path raiz = fs::path(carpeta_) / "h2";
  std::error_code ec;
  fs::create_directories(raiz / "v4/web", ec);
  if (!escribir(raiz / "v4/web/index.php", "<!doctype html><title>ERP h2</title>")) {
    error = "no se pudo preparar la raíz de nghttpd";
    return false;
  }
  // nghttpd is started without a line to wait for, so the port probe below is what shows that it
  // is up.
  if (iniciar(servidor_,
              {"nghttpd", "-a", kHostH2.ip, "-d", raiz.string(), "443", dir + "/" + kHostH2.nombre + ".key",
               dir + "/" + kHostH2.nombre + ".pem"},
              "", 0ms, error) < 0)
    return false;
  // The probe needs only an accepted TCP connection, with no TLS, so the silent and the slow host
  // pass it as well.
  for (const HostPrueba& h : {kHostERP, kHostTLSLento, kHostMudo, kHostH2}) {
    if (!esperarPuerto(h.ip, 443, 10s)) {
      error = std::string("el servidor de ") + h.nombre + " no escucha";
      return false;
    }
  }
  return true;
}

std::vector<std::string> BancoRed::registroPeticiones() const {
  std::vector<std::string> lineas;
  // The file is read afresh on each call, so later calls include newer requests. If it does not
  // exist yet, the list is empty.
  std::ifstream f(carpeta_ + "/peticiones.jsonl");
  for (std::string l; std::getline(f, l);)
    if (!l.empty()) lineas.push_back(l);
  return lineas;
}

bool BancoRed::soltarPrimerSYN(const std::string& ip, int puerto, std::string& error) {
  // Un SYN de un (origen, puerto de origen) no visto se anota y se descarta; su reenvío pasa.
  const std::string p = std::to_string(puerto);
  const std::string reglas =
      "table inet tvk_syn {\n"
      "  set vistos { type ipv4_addr . inet_service; flags dynamic,timeout; timeout 60s; }\n"
      "  chain entrada {\n"
      "    type filter hook input priority 0; policy accept;\n"
      "    ip daddr " +
      ip + " tcp dport " + p +
      " tcp flags & (syn | ack) == syn ip saddr . tcp sport @vistos accept\n"
      "    ip daddr " +
      ip + " tcp dport " + p +
      " tcp flags & (syn | ack) == syn add @vistos { ip saddr . tcp sport } drop\n"
      "  }\n"
      "}\n";
  const std::string archivo = carpeta_ + "/syn.nft";
  if (!escribir(archivo, reglas)) {
    error = "no se pudo escribir " + archivo;
    return false;
  }
  // Loaded inside the server's namespace, so the rules do not touch the machine's firewall and
  // vanish with the namespace.
  return ok({"ip", "netns", "exec", servidor_, "nft", "-f", archivo}, error);
}

}  // namespace trovak::pruebas
