// Capa de plataforma de Linux: carpetas privadas, archivos privados, mensaje y navegador.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <csignal>
#include <mutex>

#include <filesystem>
#include <fstream>
#include <thread>

#include "../apoyo/archivos.h"
#include "../apoyo/escucha_ajena.h"
#include "app/servidor_http.h"
#include "comun/registro.h"
#include "plataforma/carpetas.h"
#include "plataforma/codigos.h"
#include "plataforma/dueno_escucha.h"
#include "plataforma/escritorio.h"
#include "plataforma/parada.h"

namespace trovak {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Variable de entorno cambiada durante la prueba y restaurada después.
class Entorno {
 public:
  // Copies the old value into a string before changing it, because setenv may invalidate the
  // pointer from getenv. A null valor removes the variable.
  Entorno(const char* nombre, const char* valor) : nombre_(nombre) {
    if (const char* v = std::getenv(nombre)) anterior_ = v;
    valor ? setenv(nombre, valor, 1) : unsetenv(nombre);
  }
  // A variable that did not exist is removed again and not left empty, since the two states can
  // mean different things to the code that reads them.
  ~Entorno() { anterior_ ? setenv(nombre_, anterior_->c_str(), 1) : unsetenv(nombre_); }

 private:
  // Only the pointer is kept, so the name must outlive the object; the tests pass literals.
  const char* nombre_;
  std::optional<std::string> anterior_;
};

class CarpetaTemporal {
 public:
  // The random suffix keeps test processes that run at the same time out of each other's folder.
  CarpetaTemporal() : ruta_(fs::temp_directory_path() / ("trovak-prueba-" + hexAleatorio(6))) {
    fs::create_directories(ruta_);
  }
  ~CarpetaTemporal() {
    // The error_code form does not throw on file system errors, which matters in a destructor.
    std::error_code ec;
    fs::remove_all(ruta_, ec);
  }
  const fs::path& ruta() const { return ruta_; }

 private:
  fs::path ruta_;
};

unsigned permisos(const fs::path& p) {
  // Uses lstat so that a link reports its own mode and not its target's. The mask 07777 also keeps
  // the setuid, setgid and sticky bits, so an unexpected one would make the comparison fail.
  struct stat st {};
  ::lstat(p.c_str(), &st);
  return st.st_mode & 07777;
}

// The temporary stream is closed at the end of the statement, so the data is on file before the
// next line of the test.
void escribir(const fs::path& p, const std::string& datos) { std::ofstream(p, std::ios::binary) << datos; }

std::string leer(const fs::path& p) { return prueba::leerArchivo(p); }

// An absolute XDG_CACHE_HOME wins, a relative one is ignored in favour of HOME plus .cache, and
// with neither variable there is no folder. Each block restores the environment before the next
// one starts.
TEST(Carpetas, CacheDelUsuario) {
  {
    Entorno xdg("XDG_CACHE_HOME", "/x/cache"), home("HOME", "/home/u");
    EXPECT_EQ(plataforma::carpetaCacheUsuario(), fs::path("/x/cache"));
  }
  {
    Entorno xdg("XDG_CACHE_HOME", "relativa"), home("HOME", "/home/u");
    EXPECT_EQ(plataforma::carpetaCacheUsuario(), fs::path("/home/u/.cache"));
  }
  {
    Entorno xdg("XDG_CACHE_HOME", nullptr), home("HOME", nullptr);
    EXPECT_EQ(plataforma::carpetaCacheUsuario(), std::nullopt);
  }
}

TEST(Carpetas, CrearCarpetaPrivada) {
  CarpetaTemporal t;
  // Three missing levels: the parents created along the way must be private too, which is why the
  // mode of a is checked as well.
  const fs::path nueva = t.ruta() / "a" / "b" / "TrovakPulsometrixV23";
  ASSERT_TRUE(plataforma::crearCarpetaPrivada(nueva));
  EXPECT_EQ(permisos(t.ruta() / "a"), 0700u);
  EXPECT_EQ(permisos(nueva), 0700u);
  EXPECT_TRUE(plataforma::crearCarpetaPrivada(nueva));  // ya existe: vale igual

  std::ofstream(t.ruta() / "archivo") << "x";
  EXPECT_FALSE(plataforma::crearCarpetaPrivada(t.ruta() / "archivo"));
  // The link points to a folder that was accepted a few lines above, so the refusal is due to the
  // link itself.
  fs::create_directory_symlink(nueva, t.ruta() / "enlace");
  EXPECT_FALSE(plataforma::crearCarpetaPrivada(t.ruta() / "enlace"));
}

// Una carpeta propia en la que otros podían escribir se deja solo para el dueño.
TEST(Carpetas, UnaCarpetaPropiaAbiertaSeCierraAlDueno) {
  CarpetaTemporal t;
  const fs::path abierta = t.ruta() / "abierta";
  fs::create_directory(abierta);
  // Set explicitly because the umask would take write permission away from a folder that was just
  // created.
  fs::permissions(abierta, fs::perms::all);
  ASSERT_EQ(permisos(abierta), 0777u);
  EXPECT_TRUE(plataforma::crearCarpetaPrivada(abierta));
  EXPECT_EQ(permisos(abierta), 0700u);
}

TEST(Carpetas, UnaCarpetaDeOtroUsuarioNoSirve) {
  if (::geteuid() != 0) GTEST_SKIP() << "hace falta root para crear una carpeta de otro usuario";
  CarpetaTemporal t;
  const fs::path ajena = t.ruta() / "ajena";
  fs::create_directory(ajena);
  // Changing the owner needs root, hence the skip above. Root could write in this folder anyway,
  // so the refusal has to come from comparing owners and not from a failed access.
  ASSERT_EQ(::chown(ajena.c_str(), 54321, 54321), 0);
  EXPECT_FALSE(plataforma::crearCarpetaPrivada(ajena));
}

TEST(Carpetas, EscribirArchivoPrivadoReemplazaSinHeredarPermisos) {
  CarpetaTemporal t;
  const fs::path archivo = t.ruta() / "instancia.json";
  // Longer than the new text on purpose: overwriting in place without truncating would leave its
  // tail behind. The wide permissions set next (0644) must not carry over to the replacement.
  std::ofstream(archivo) << "contenido anterior más largo";
  fs::permissions(archivo, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                               fs::perms::others_read);
  ASSERT_TRUE(plataforma::escribirArchivoPrivado(archivo, "nuevo"));
  EXPECT_EQ(leer(archivo), "nuevo");
  EXPECT_EQ(permisos(archivo), 0600u);
  EXPECT_EQ(std::distance(fs::directory_iterator(t.ruta()), fs::directory_iterator()), 1);  // sin temporales
  // Unlike crearCarpetaPrivada, writing a file does not create the missing folder.
  EXPECT_FALSE(plataforma::escribirArchivoPrivado(t.ruta() / "no-existe" / "x", "y"));
}

// Lo que hay en la carpeta de datos y no es un archivo regular propio (un enlace, una FIFO,
// un enlace duro) no se lee ni se abre, y no hace esperar.
TEST(Carpetas, SoloArchivosRegularesPropios) {
  CarpetaTemporal t;
  const fs::path destino = t.ruta() / "destino";
  escribir(destino, "ajeno");
  fs::permissions(destino, fs::perms::owner_read | fs::perms::owner_write);
  const fs::path regular = t.ruta() / "regular", enlace = t.ruta() / "enlace", fifo = t.ruta() / "fifo",
                 duro = t.ruta() / "duro";
  escribir(regular, "1234");
  fs::create_symlink(destino, enlace);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // destino and duro are two names for the same inode. The file is regular and belongs to this
  // user, so what gives it away is having more than one link.
  fs::create_hard_link(destino, duro);

  // The limit is inclusive: 4 bytes fit in 4, and with 3 the result is nullopt instead of a
  // shortened text.
  EXPECT_EQ(plataforma::leerArchivoPrivado(regular, 4), "1234");
  EXPECT_EQ(plataforma::leerArchivoPrivado(regular, 3), std::nullopt);  // más largo que el límite
  EXPECT_EQ(plataforma::leerArchivoPrivado(t.ruta() / "no-existe", 4), std::nullopt);
  for (const fs::path& p : {enlace, fifo, duro}) {
    SCOPED_TRACE(p.filename().string());
    // Opening a FIFO for reading normally blocks until a writer appears. The time limit catches
    // that delay, provided the call returns in the end.
    const auto inicio = std::chrono::steady_clock::now();
    EXPECT_EQ(plataforma::leerArchivoPrivado(p, 4096), std::nullopt);
    EXPECT_EQ(plataforma::abrirArchivoRegistro(p, kUmbralRotacionLog), nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, 1s);
  }
  // Checks the target after the attempts through the link and the hard link: neither its content
  // nor its mode may have changed.
  EXPECT_EQ(leer(destino), "ajeno");
  EXPECT_EQ(permisos(destino), 0600u);
}

TEST(Carpetas, ArchivoDelRegistro) {
  CarpetaTemporal t;
  const fs::path log = t.ruta() / "registro.log";
  // Uno que existía con permisos de más queda solo para el dueño y se le añade al final.
  escribir(log, "viejo\n");
  // Mode 0646, so both tightening the permissions and keeping the old content are tested on the
  // same file.
  fs::permissions(log, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                           fs::perms::others_read | fs::perms::others_write);
  {
    // The 6 bytes already there are below the threshold of 100, so the file is continued. The
    // inner block releases the log before it is read back.
    auto a = plataforma::abrirArchivoRegistro(log, 100);
    ASSERT_NE(a, nullptr);
    a->escribir("nuevo\n");
  }
  EXPECT_EQ(leer(log), "viejo\nnuevo\n");
  EXPECT_EQ(permisos(log), 0600u);
  // Por encima del umbral pasa a .anterior y empieza uno nuevo.
  ASSERT_NE(plataforma::abrirArchivoRegistro(log, 5), nullptr);
  // += adds the suffix to the file name without a separator, giving registro.log.anterior. The 12
  // bytes written so far exceed the threshold of 5, which forces the rotation.
  EXPECT_EQ(leer(fs::path(log) += ".anterior"), "viejo\nnuevo\n");
  EXPECT_EQ(leer(log), "");
  EXPECT_EQ(permisos(log), 0600u);
}

// Programas falsos en una carpeta que hace de PATH: anotan sus argumentos en `llamada`.
class Escritorio : public ::testing::Test {
 protected:
  // The script writes to llamada.tmp and then renames it, so whoever polls for llamada sees a
  // complete file. mv needs its full path because PATH holds just the test folder. cuerpoExtra
  // runs after the rename, which lets a test learn of the call while the program is still running.
  void programa(const std::string& nombre, const std::string& cuerpoExtra = "", bool ejecutable = true) {
    const fs::path p = t.ruta() / nombre;
    std::ofstream(p) << "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" << (t.ruta() / "llamada.tmp").string()
                     << "'\n/bin/mv '" << (t.ruta() / "llamada.tmp").string() << "' '"
                     << (t.ruta() / "llamada").string() << "'\n"
                     << cuerpoExtra;
    fs::permissions(p, ejecutable ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
  }
  // Espera la llamada de un programa desacoplado.
  std::string llamada(std::chrono::milliseconds plazo = 5s) {
    // Polls every 10 ms because the launched program is not a child the test can wait for. Running
    // out of time gives an empty string, which a test can also use to show that nothing was
    // called.
    const auto fin = std::chrono::steady_clock::now() + plazo;
    while (std::chrono::steady_clock::now() < fin) {
      if (fs::exists(t.ruta() / "llamada")) return leer(t.ruta() / "llamada");
      std::this_thread::sleep_for(10ms);
    }
    return {};
  }
  // Must be declared before path, whose initializer reads this folder. Destruction runs in
  // reverse, so PATH is restored before the folder is deleted.
  CarpetaTemporal t;
  Entorno path{"PATH", t.ruta().c_str()};
};

TEST_F(Escritorio, AbrirVentanaPrefiereEdgeConLosTresArgumentos) {
  const std::string url = "http://127.0.0.1:1234/?t=abc";
  const std::string args = "\n--app=" + url + "\n--window-size=1200,900\n--new-window\n";
  struct Caso {
    const char* nombre;
    std::vector<std::string> programas;
    std::string esperado;
  };
  // Programs are created in an order different from the expected preference, so creation order
  // cannot produce the right answer by chance. Browsers receive three arguments, while xdg-open
  // gets the bare address.
  const Caso casos[] = {
      {"edge antes que chromium",
       {"chromium", "microsoft-edge-stable", "microsoft-edge"},
       "microsoft-edge" + args},
      {"edge estable antes que chromium",
       {"chromium", "microsoft-edge-stable"},
       "microsoft-edge-stable" + args},
      {"chromium antes que xdg-open", {"xdg-open", "chromium"}, "chromium" + args},
      {"xdg-open al final", {"xdg-open"}, "xdg-open\n" + url + "\n"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    // Also removes the llamada file of the previous case, which would otherwise be read as the
    // answer to this one.
    for (const auto& e : fs::directory_iterator(t.ruta())) fs::remove(e.path());
    for (const auto& p : c.programas) programa(p);
    plataforma::abrirVentana(url);
    // Joining an empty component leaves the folder with its final separator, ready for the program
    // name. The script prints $0, so the full path shows which candidate ran.
    EXPECT_EQ(llamada(), (t.ruta() / "").string() + c.esperado);
  }
}

TEST_F(Escritorio, AbrirVentanaSaltaCandidatosQueNoArrancan) {
  programa("microsoft-edge", "", false);  // sin permiso de ejecución
  // It has execute permission but its interpreter does not exist, so checking permissions is not
  // enough: the failure appears at exec, and the next candidate must still be tried.
  std::ofstream(t.ruta() / "microsoft-edge-stable") << "#!/no/existe\n";
  fs::permissions(t.ruta() / "microsoft-edge-stable", fs::perms::owner_all);  // exec falla
  programa("chromium");
  EXPECT_TRUE(plataforma::abrirVentana("http://x/"));
  // Compares just the beginning, since the arguments follow the path and are checked in the test
  // above.
  EXPECT_EQ(llamada().substr(0, (t.ruta() / "chromium").string().size()), (t.ruta() / "chromium").string());
  // Sin ningún candidato no pasa nada (ni se bloquea).
  for (const auto& e : fs::directory_iterator(t.ruta())) fs::remove(e.path());
  EXPECT_FALSE(plataforma::abrirVentana("http://x/"));
  // A short wait is enough here, because the old llamada file was deleted and no program remains
  // to create another.
  EXPECT_EQ(llamada(200ms), "");
}

TEST_F(Escritorio, ElNavegadorNoHeredaElSocketDelServidor) {
  auto escucha = ServidorHTTP::escuchar(0);
  ASSERT_TRUE(escucha);
  auto servidor = std::move(escucha).valor();
  const auto puerto = servidor->puerto();
  // Stays alive for 3 s after recording the call, so it is still running when the server closes
  // its socket and the port is opened again.
  programa("chromium", "/bin/sleep 3\n");
  plataforma::abrirVentana("http://x/");
  // Confirms that the program has started before the server is closed; otherwise the port could be
  // free simply because no child existed yet.
  ASSERT_FALSE(llamada().empty());
  servidor.reset();
  // Si el navegador hubiera heredado el socket, el puerto seguiría ocupado.
  const auto otra = ServidorHTTP::escuchar(puerto);
  EXPECT_TRUE(otra) << (otra ? "" : otra.error().Texto);
}

TEST_F(Escritorio, MostrarMensaje) {
  const std::string titulo = "Trovak Pulsometrix de Conexión";
  {
    // Sin pantalla: solo la salida de error.
    Entorno d("DISPLAY", nullptr), w("WAYLAND_DISPLAY", nullptr);
    // Placed on PATH even though it must not run: the missing llamada file then shows that the
    // lack of a display decided it, not the lack of a program.
    programa("zenity");
    testing::internal::CaptureStderr();
    plataforma::mostrarMensaje(titulo, "Hola <b>mundo</b>");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Hola <b>mundo</b>\n");
    EXPECT_FALSE(fs::exists(t.ruta() / "llamada"));
  }
  {
    // Con pantalla: zenity, y se espera a que se cierre.
    Entorno d("DISPLAY", ":99");
    testing::internal::CaptureStderr();
    plataforma::mostrarMensaje(titulo, "Hola <b>mundo</b>");
    testing::internal::GetCapturedStderr();
    // Reads the file directly, without polling, because mostrarMensaje returns after zenity has
    // ended. The b tags must arrive as literal text, which is what --no-markup is for.
    EXPECT_EQ(leer(t.ruta() / "llamada"), (t.ruta() / "zenity").string() + "\n--info\n--no-markup\n--title=" +
                                              titulo + "\n--text=Hola <b>mundo</b>\n");
  }
  {
    // Sin zenity, kdialog.
    Entorno d("DISPLAY", ":99");
    // Removes zenity and its record, so that what is read below can come just from kdialog.
    for (const auto& e : fs::directory_iterator(t.ruta())) fs::remove(e.path());
    programa("kdialog");
    testing::internal::CaptureStderr();
    plataforma::mostrarMensaje(titulo, "texto");
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(leer(t.ruta() / "llamada"),
              (t.ruta() / "kdialog").string() + "\n--title\n" + titulo + "\n--msgbox\ntexto\n");
  }
}

}  // namespace

// Comparación y texto de los hechos para las pruebas (en su espacio de nombres, para que
// GoogleTest los encuentre).
namespace plataforma {
// A field added to DuenoEscucha must be added here and to the printer below, or the table would
// stop noticing differences in it.
bool operator==(const DuenoEscucha& a, const DuenoEscucha& b) {
  return a.Vivo == b.Vivo && a.MismoUsuario == b.MismoUsuario && a.MismoPrograma == b.MismoPrograma &&
         a.TieneEscucha == b.TieneEscucha;
}

std::ostream& operator<<(std::ostream& o, const DuenoEscucha& d) {
  return o << "{vivo " << d.Vivo << ", usuario " << d.MismoUsuario << ", programa " << d.MismoPrograma
           << ", escucha " << d.TieneEscucha << "}";
}
}  // namespace plataforma

namespace {

TEST(DuenoEscucha, SoloElProcesoDelArchivoConSuEscuchaYSuUsuario) {
  auto escucha = ServidorHTTP::escuchar(0);
  ASSERT_TRUE(escucha) << (escucha ? "" : escucha.error().Texto);
  const auto propio = std::move(escucha).valor();
  // Opens a listener just to obtain a port number and closes it at once, leaving a port on which
  // nobody listens.
  auto cerrado = std::move(ServidorHTTP::escuchar(0)).valor();
  const int puertoCerrado = cerrado->puerto();
  cerrado.reset();
  prueba::EscuchaAjena ajena;
  ASSERT_GT(ajena.puerto, 0);
  // Un proceso terminado y reaprovechado por su padre, y uno terminado sin recoger (zombi).
  const pid_t terminado = ::fork();
  // _exit avoids running the exit handlers and flushing the buffers that the child copied from the
  // test process.
  if (terminado == 0) ::_exit(0);
  ::waitpid(terminado, nullptr, 0);
  const pid_t zombi = ::fork();
  if (zombi == 0) ::_exit(0);
  // Gives the second child time to end. It is not collected until after the table, so its pid
  // still exists while the cases run, yet it must count as not alive.
  std::this_thread::sleep_for(50ms);

  const long yo = ::getpid();
  struct Caso {
    const char* nombre;
    std::int64_t pid;
    int puerto;
    plataforma::DuenoEscucha esperado;
  };
  // A live process without the listener keeps its other facts, while a pid that is finished or out
  // of range gives the default result, as does port 0 even with this process's own pid. 1 << 40
  // does not fit a 32-bit pid and would become 0 if truncated.
  const Caso casos[] = {
      {"este proceso y su escucha", yo, propio->puerto(), {true, true, true, true}},
      {"nadie escucha en el puerto", yo, puertoCerrado, {true, true, true, false}},
      {"otro proceso tiene la escucha", yo, ajena.puerto, {true, true, true, false}},
      {"el dueño es otro programa", ajena.pid, ajena.puerto, {true, true, false, true}},
      {"proceso terminado", terminado, propio->puerto(), {}},
      {"proceso zombi", zombi, propio->puerto(), {}},
      {"pid 0", 0, propio->puerto(), {}},
      {"pid fuera de rango", std::int64_t{1} << 40, propio->puerto(), {}},
      {"puerto 0", yo, 0, {}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    EXPECT_EQ(plataforma::revisarDuenoEscucha(c.pid, c.puerto), c.esperado);
  }
  ::waitpid(zombi, nullptr, 0);

  // The table has already run by this point; without root, the part with another user is left out
  // and the test is reported as skipped.
  if (::geteuid() != 0) GTEST_SKIP() << "hace falta root para escuchar con otro usuario";
  // Starts the listener through setpriv with user and group 65534, so it is alive but belongs to
  // someone else.
  prueba::EscuchaAjena otroUsuario({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  ASSERT_GT(otroUsuario.puerto, 0);
  const auto d = plataforma::revisarDuenoEscucha(otroUsuario.pid, otroUsuario.puerto);
  EXPECT_TRUE(d.Vivo);
  EXPECT_FALSE(d.MismoUsuario);
}

TEST(EsperaParada, CadaSenalDeTerminarPideLaParadaSinMatarElProceso) {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<bool> avisos;
  int ultimos = 0;
  // Keeps the SIGHUP action from before the object exists, to compare it at the end.
  struct sigaction antes {};
  ::sigaction(SIGHUP, nullptr, &antes);
  {
    plataforma::EsperaParada espera(
        [&](bool repetido) {
          std::lock_guard<std::mutex> l(mu);
          avisos.push_back(repetido);
          cv.notify_all();
        },
        [&] { ++ultimos; }, 100ms);
    // Signals go one at a time, each waiting for its notice, because two pending SIGTERM would
    // merge into one and the count would fall short. The repeated SIGTERM checks that an equal
    // signal also gives a notice.
    for (int s : {SIGHUP, SIGQUIT, SIGTERM, SIGTERM, SIGINT}) {
      // La cuenta se toma antes de la señal: su aviso llega desde otro hilo y puede adelantarse.
      std::size_t antesDe = 0;
      {
        std::lock_guard<std::mutex> l(mu);
        antesDe = avisos.size();
      }
      ASSERT_EQ(::raise(s), 0);
      std::unique_lock<std::mutex> l(mu);
      // The condition is checked before waiting, so a notice that came between raise and this line
      // is not lost. If the time runs out, the message names the signal.
      ASSERT_TRUE(cv.wait_for(l, 2s, [&] { return avisos.size() > antesDe; })) << "señal " << s;
    }
    espera.terminada();
  }
  // Just the first notice carries false, whichever signal comes later: SIGHUP opens the request
  // and the other four count as repeats.
  EXPECT_EQ(avisos, (std::vector<bool>{false, true, true, true, true}));
  EXPECT_EQ(ultimos, 0) << "en Linux ninguna señal obliga a terminar";
  struct sigaction despues {};
  ::sigaction(SIGHUP, nullptr, &despues);
  EXPECT_EQ(despues.sa_handler, antes.sa_handler) << "al deshacerse, la señal vuelve a su efecto anterior";
}

TEST(SinVentana, SinSesionGraficaOComoRootNoHayVentana) {
  {
    // Both variables are removed, since the test machine may have either one set and the result
    // would then depend on it.
    Entorno sinX("DISPLAY", nullptr), sinWayland("WAYLAND_DISPLAY", nullptr);
    const auto motivo = plataforma::motivoSinVentana();
    ASSERT_TRUE(motivo);
    EXPECT_NE(motivo->find("no hay sesión gráfica"), std::string::npos);
  }
  // Lives until the end of the test, so both outcomes below are judged with a display set and
  // differ just in the user: root still gets a reason for having no window, and anyone else gets
  // none.
  Entorno conX("DISPLAY", ":99");
  const auto motivo = plataforma::motivoSinVentana();
  if (::geteuid() == 0) {
    ASSERT_TRUE(motivo);
    EXPECT_NE(motivo->find("root"), std::string::npos);
  } else {
    EXPECT_FALSE(motivo);
  }
}

}  // namespace
}  // namespace trovak
