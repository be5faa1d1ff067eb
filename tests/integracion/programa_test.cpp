// El programa compilado de punta a punta: arranque, página, guardia, instancia única,
// salida ordenada y registro.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "../apoyo/archivos.h"
#include "../apoyo/escucha_ajena.h"
#include "../app/cliente_prueba.h"
#include "app/instancia.h"
#include "app/servidor_http.h"
#include "plataforma/codigos.h"
#include "programa_prueba.h"
#include "trovak/configuracion.h"

namespace trovak {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using prueba::Direccion;
using prueba::ProgramaPrueba;

std::string leer(const fs::path& p) { return prueba::leerArchivo(p); }

// The temporary stream is closed at the end of the statement, so the bytes are on disk before the
// next line runs, for example before a program that must read them is started. Existing content is
// replaced.
void escribir(const fs::path& p, const std::string& datos) { std::ofstream(p, std::ios::binary) << datos; }

// Keeps the twelve permission bits and drops the file type, so a regular file with mode 0100600
// gives 0600. `stat` follows links: for a symlink the result is the mode of its target.
unsigned permisos(const fs::path& p) {
  // Zeroed first so that a path that cannot be examined gives 0, which matches none of the modes
  // the tests expect.
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

// Gives each test its own HOME with a random name, so tests neither see each other's data nor the
// user's. All the programs one test starts share that HOME, and so the same instance file and log,
// which is what the second-launch tests rely on.
class Programa : public ::testing::Test {
 protected:
  Programa() : home(fs::temp_directory_path() / ("trovak-integracion-" + hexAleatorio(6))) {
    fs::create_directories(home);
  }
  // Objects local to the test body are destroyed before the fixture, so their child processes have
  // been killed and reaped by the time the folder is deleted. The `error_code` overload keeps a
  // failed deletion from throwing out of a destructor.
  ~Programa() override {
    std::error_code ec;
    fs::remove_all(home, ec);
  }

  // The `cache` part must match the XDG_CACHE_HOME that `ProgramaPrueba` sets; if either changes
  // alone, the tests look in a folder the program does not use.
  fs::path carpeta() const { return home / "cache" / "TrovakPulsometrixV23"; }
  fs::path instancia() const { return carpeta() / "instancia.json"; }
  fs::path registro() const { return carpeta() / "registro.log"; }

  // Arranca con --sin-ventana --puerto 0 y devuelve la dirección impresa.
  std::unique_ptr<ProgramaPrueba> arrancar(Direccion& d, std::vector<std::string> extra = {},
                                           const std::string& nombre = "stderr") {
    // Port 0 lets the system pick a free one, so the real port is known only from the printed
    // address.
    std::vector<std::string> args = {"--sin-ventana", "--puerto", "0"};
    args.insert(args.end(), extra.begin(), extra.end());
    // `nombre` is the file that receives the standard error. Starting a process truncates it, so
    // two programs whose errors are both needed must use different names.
    auto p = std::make_unique<ProgramaPrueba>(home, args, nombre);
    EXPECT_TRUE(p->arrancado());
    // Blocks for up to ten seconds. The line also marks the program as ready: the callers read the
    // instance file and send requests right after it.
    const std::string linea = p->linea();
    const auto dir = prueba::leerDireccion(linea);
    // A function that returns a value cannot use ASSERT, so a failed start is recorded and
    // execution goes on. `d` then keeps port 0, which a caller can check before going further.
    EXPECT_TRUE(dir) << "salida: '" << linea << "' errores: " << p->errores();
    if (dir) d = *dir;
    return p;
  }

  // POST /api/salir y espera la salida con código 0.
  void salir(ProgramaPrueba& p, const Direccion& d) {
    // A failed ASSERT here leaves only this function, not the test that called it.
    const auto r = prueba::pedir(d.puerto, "POST", "/api/salir", {{"X-Token", d.token}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->estado, 200);
    EXPECT_EQ(r->cuerpo, "{\"ok\":true}\n");
    // A timeout gives nullopt, which is not equal to 0, so a program that hangs fails here just
    // like one that ends with another code. On success the process is also reaped, and its log can
    // be read complete.
    EXPECT_EQ(p.esperarSalida(5s), 0);
  }

  fs::path home;
};

// Follows one instance through its whole life. The file checks need it running, and the log checks
// come after `salir` because the closing message is written during the shutdown.
TEST_F(Programa, ArranqueServicioYSalidaOrdenada) {
  Direccion d;
  auto p = arrancar(d);
  // 0 is the initial value of `Direccion`, so this stops the test when `arrancar` could not read
  // an address.
  ASSERT_NE(d.puerto, 0);
  // Archivo de instancia: compacto, sin fin de línea, solo para el dueño.
  EXPECT_EQ(leer(instancia()), "{\"puerto\":" + std::to_string(d.puerto) + ",\"token\":\"" + d.token +
                                   "\",\"pid\":" + std::to_string(p->pid()) + "}");
  EXPECT_EQ(permisos(instancia()), 0600u);
  EXPECT_EQ(permisos(carpeta()), 0700u);

  // La página con el token en la dirección, con las cinco cabeceras de seguridad en orden.
  for (const std::string host : {"127.0.0.1", "localhost"}) {
    SCOPED_TRACE(host);
    const auto r =
        prueba::pedir(d.puerto, "GET", "/?t=" + d.token, {{"Host", host + ":" + std::to_string(d.puerto)}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->estado, 200);
    // The page must arrive byte for byte as it is in the file, with nothing inserted by the
    // server, the token included.
    EXPECT_EQ(r->cuerpo, leer(TROVAK_PAGINA));
    const std::vector<std::string> orden = {"Cache-Control", "X-Frame-Options", "Referrer-Policy",
                                            "X-Content-Type-Options", "Content-Security-Policy"};
    // Guards the indexing below: with fewer than five headers, `cabeceras[i]` would read past the
    // end. Further headers may follow the five.
    ASSERT_GE(r->cabeceras.size(), orden.size());
    for (std::size_t i = 0; i < orden.size(); ++i) EXPECT_EQ(r->cabeceras[i].first, orden[i]);
    EXPECT_EQ(r->cabecera("Cache-Control"), "no-store");
    EXPECT_EQ(r->cabecera("X-Frame-Options"), "DENY");
    EXPECT_EQ(r->cabecera("Referrer-Policy"), "no-referrer");
    EXPECT_EQ(r->cabecera("X-Content-Type-Options"), "nosniff");
    EXPECT_NE(r->cabecera("Content-Security-Policy").find("frame-ancestors 'none'"), std::string::npos);
    EXPECT_EQ(r->cabecera("Content-Type"), "text/html; charset=utf-8");
  }

  const std::vector<std::pair<std::string, std::string>> token = {{"X-Token", d.token}};
  const auto hola = prueba::pedir(d.puerto, "GET", "/api/hola", token);
  ASSERT_TRUE(hola);
  EXPECT_EQ(hola->estado, 200);
  EXPECT_EQ(hola->cuerpo.size(), 18u);
  EXPECT_EQ(hola->cuerpo, config::textoHola);
  EXPECT_EQ(hola->cabecera("Content-Type"), "text/plain; charset=utf-8");

  // HEAD must announce the length GET would send, the same 18 bytes checked above, while sending
  // no body.
  const auto cabeza = prueba::pedir(d.puerto, "HEAD", "/api/hola", token);
  ASSERT_TRUE(cabeza);
  EXPECT_EQ(cabeza->estado, 200);
  EXPECT_EQ(cabeza->cabecera("Content-Length"), "18");
  EXPECT_TRUE(cabeza->cuerpo.empty());

  const auto licencias = prueba::pedir(d.puerto, "GET", "/api/licencias", token);
  ASSERT_TRUE(licencias);
  EXPECT_EQ(licencias->cabecera("Content-Type"), "application/json; charset=utf-8");
  // `ordered_json` keeps the keys in the order of the text. The plain `json` type sorts them, so
  // it would give "aviso" before "licencia" and the comparison below could not check the order
  // sent.
  const auto j = nlohmann::ordered_json::parse(licencias->cuerpo);
  std::vector<std::string> claves;
  for (const auto& [k, v] : j.items()) {
    claves.push_back(k);
    EXPECT_TRUE(v.is_string());
    EXPECT_FALSE(v.get<std::string>().empty());
  }
  EXPECT_EQ(claves, (std::vector<std::string>{"licencia", "aviso"}));

  struct CasoRuta {
    std::string metodo, destino;
    int estado;
    std::string allow;
  };
  // The token is valid in every row, so the status depends on the route alone: 404 for an unknown
  // path, 405 for a known path with the wrong method. Only the 405 rows expect a value in Allow.
  const CasoRuta rutas[] = {
      {"GET", "/index.html", 404, ""},
      {"GET", "/?t=x", 200, ""},  // con X-Token válido, el parámetro no cuenta
      {"POST", "/api/v2/estado", 405, "GET, HEAD"},
      {"GET", "/api/salir", 405, "POST"},
      {"HEAD", "/api/licencias", 200, ""},
  };
  for (const auto& c : rutas) {
    SCOPED_TRACE(c.metodo + " " + c.destino);
    const auto r = prueba::pedir(d.puerto, c.metodo, c.destino, token);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->estado, c.estado);
    EXPECT_EQ(r->cabecera("Allow"), c.allow);
  }

  // Must come before the log is read and before the port is tried again: both checks describe a
  // finished process.
  salir(*p, d);
  EXPECT_FALSE(fs::exists(instancia()));
  const std::string log = leer(registro());
  EXPECT_NE(log.find("Trovak Pulsometrix de Conexión 2.3.0-piloto iniciando\n"), std::string::npos) << log;
  EXPECT_NE(log.find("interfaz en http://127.0.0.1:" + std::to_string(d.puerto) + "\n"), std::string::npos);
  EXPECT_NE(log.find("programa cerrado\n"), std::string::npos);
  // Formato de línea: fecha y hora locales y el mensaje.
  EXPECT_TRUE(std::regex_search(log, std::regex(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} Trovak)")));
  // El token nunca llega al registro (ni a su copia en la salida de error).
  EXPECT_EQ(log.find(d.token), std::string::npos);
  // Read after the exit, so it covers everything the program wrote there, shutdown messages
  // included.
  EXPECT_EQ(p->errores().find(d.token), std::string::npos);
  // Nada ya escucha en el puerto.
  EXPECT_FALSE(prueba::pedir(d.puerto, "GET", "/api/hola", token));
}

// One instance serves all the rows, which also shows that a refusal leaves it able to answer the
// next request.
TEST_F(Programa, CadaNegativaDeLaGuardia) {
  Direccion d;
  auto p = arrancar(d);
  const std::string puerto = std::to_string(d.puerto);
  // Every refusal has status 403, so the body is the only thing that tells which check rejected
  // the request: the host or the token.
  const std::string kHost = "host no permitido\n";
  const std::string kToken = "Abra el programa desde su acceso directo.\n";
  struct Caso {
    const char* nombre;
    std::string metodo, destino;
    std::vector<std::pair<std::string, std::string>> cabeceras;
    std::string cuerpo;
  };
  // The first four rows carry a good token and still get the host message, so a valid token does
  // not make up for a wrong Host. The others show that `t` counts only for GET on the page, that a
  // wrong X-Token is not rescued by a good `t`, and that a token one character short (35 of 36) is
  // refused.
  const Caso casos[] = {
      {"host sin puerto", "GET", "/?t=" + d.token, {{"Host", "127.0.0.1"}}, kHost},
      {"LOCALHOST", "GET", "/?t=" + d.token, {{"Host", "LOCALHOST:" + puerto}}, kHost},
      {"IPv6", "GET", "/?t=" + d.token, {{"Host", "[::1]:" + puerto}}, kHost},
      {"otro nombre",
       "GET",
       "/api/hola",
       {{"Host", "trovak.example:" + puerto}, {"X-Token", d.token}},
       kHost},
      {"sin token", "GET", "/", {}, kToken},
      {"t en la API", "GET", "/api/v2/estado?t=" + d.token, {}, kToken},
      {"t con POST", "POST", "/?t=" + d.token, {}, kToken},
      {"X-Token malo con t bueno", "GET", "/?t=" + d.token, {{"X-Token", std::string(36, '0')}}, kToken},
      {"token corto", "GET", "/api/hola", {{"X-Token", d.token.substr(1)}}, kToken},
      {"salir sin token", "POST", "/api/salir", {}, kToken},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    const auto r = prueba::pedir(d.puerto, c.metodo, c.destino, c.cabeceras);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->estado, 403);
    EXPECT_EQ(r->cuerpo, c.cuerpo);
    EXPECT_EQ(r->cabecera("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(r->cabecera("X-Content-Type-Options"), "nosniff");
    // Refusals carry `nosniff` but not the page's policy or cache headers; adding those to every
    // answer would break this check.
    EXPECT_FALSE(r->tiene("Content-Security-Policy"));
    EXPECT_FALSE(r->tiene("Cache-Control"));
  }
  // Tests only whether there is an exit code, so even an exit with 0 would fail. After the timeout
  // no code is stored, and `salir` can wait for the same process again.
  EXPECT_FALSE(p->esperarSalida(100ms)) << "la salida sin token no debe cerrar el programa";
  salir(*p, d);
}

TEST_F(Programa, UnSegundoArranqueReabreElPrimero) {
  Direccion d;
  auto primero = arrancar(d);
  // Kept to prove later that neither of the two extra launches rewrote the file.
  const std::string archivo = leer(instancia());
  {
    // Un url distinto no se comprueba cuando hay otra instancia: se reabre esa.
    ProgramaPrueba segundo(home, {"--sin-ventana", "-url", "https://otro.example/"}, "segundo");
    // Waiting comes first because `restoSalida` reads until the end of the stream, and would block
    // for as long as the program stayed open.
    EXPECT_EQ(segundo.esperarSalida(5s), 0);
    EXPECT_EQ(segundo.restoSalida(),
              "http://127.0.0.1:" + std::to_string(d.puerto) + "/?t=" + d.token + "\n");
    // The message a rejected url produces, as `OpcionesRechazadas` checks; its absence shows that
    // the url was not examined.
    EXPECT_EQ(segundo.errores().find("Esta versión solo mide"), std::string::npos);
  }
  {
    // desinstalar se rechaza aunque haya otra instancia.
    ProgramaPrueba tercero(home, {"-desinstalar"}, "tercero");
    EXPECT_EQ(tercero.esperarSalida(5s), 2);
    EXPECT_NE(tercero.errores().find("El piloto portable no modifica instalaciones anteriores."),
              std::string::npos);
  }
  EXPECT_EQ(leer(instancia()), archivo);  // intacto
  const std::string log = leer(registro());
  EXPECT_NE(log.find("ya hay una instancia abierta (pid " + std::to_string(primero->pid()) +
                     "); se reabre su ventana\n"),
            std::string::npos)
      << log;
  // El segundo no enlazó nada: una sola línea "interfaz en".
  EXPECT_EQ(log.find("interfaz en"), log.rfind("interfaz en"));
  // Both the first instance and the relaunches write to this log, so the check covers the token
  // printed by the second launch too.
  EXPECT_EQ(log.find(d.token), std::string::npos);
  salir(*primero, d);
}

// The first program stays alive while each case overwrites its instance file. A new launch must
// either find it through that file or ignore the file and start on its own.
TEST_F(Programa, ArchivosDeInstanciaNoValidosSeIgnoran) {
  Direccion vivo;
  auto primero = arrancar(vivo);
  const std::string valido = leer(instancia());
  const std::string t = vivo.token;
  // Builds the same compact form the program writes, so a row differs from a good file only in the
  // values it passes, plus the fixed pid 1.
  const auto con = [&](const std::string& puerto, const std::string& token) {
    return "{\"puerto\":" + puerto + ",\"token\":\"" + token + "\",\"pid\":1}";
  };
  // Un puerto donde no escucha nadie, y un servidor que contesta otro texto.
  auto cerrado = std::move(ServidorHTTP::escuchar(0)).valor();
  // The listener is opened just to learn a free port and then released, which leaves a valid port
  // number with nobody behind it.
  const std::string puertoCerrado = std::to_string(cerrado->puerto());
  cerrado.reset();
  auto ajeno = std::move(ServidorHTTP::escuchar(0)).valor();
  ajeno->servir(Servicio{[](const Peticion&) { return std::size_t{0}; },
                         [](const Peticion&) {
                           Respuesta r;
                           r.Cuerpo = "otro programa cual.";
                           return r;
                         }},
                nullptr);
  // Position 5 becomes 'g', which is not a hexadecimal digit. The length stays at 36, so only the
  // character check can reject this token.
  std::string hex = t;
  hex[5] = 'g';
  struct Caso {
    const char* nombre;
    std::string contenido;
    bool reabre;
  };
  // Trailing spaces are valid JSON, so the first two rows differ only in size and fix the limit:
  // 4096 bytes are read, 4097 are not. In the same way 65536 is one above the highest port, and 35
  // and 37 surround the right token length.
  const Caso casos[] = {
      {"4096 bytes válidos", valido + std::string(4096 - valido.size(), ' '), true},
      {"4097 bytes", valido + std::string(4097 - valido.size(), ' '), false},
      {"puerto 0", con("0", t), false},
      {"puerto 65536", con("65536", t), false},
      {"token de 35", con(std::to_string(vivo.puerto), t.substr(1)), false},
      {"token de 37", con(std::to_string(vivo.puerto), t + "0"), false},
      {"token no hexadecimal", con(std::to_string(vivo.puerto), hex), false},
      {"proceso desaparecido", con(puertoCerrado, t), false},
      {"otro programa en el puerto", con(std::to_string(ajeno->puerto()), t), false},
      {"JSON roto", "{\"puerto\":", false},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    // Rewritten in each round because the previous launch replaced the file with its own and
    // removed it on closing.
    escribir(instancia(), c.contenido);
    ProgramaPrueba otro(home, {"--sin-ventana", "--puerto", "0"}, "otro");
    const auto inicio = std::chrono::steady_clock::now();
    const auto dir = prueba::leerDireccion(otro.linea());
    ASSERT_TRUE(dir) << otro.errores();
    // Discarding the file must be quick: a launch that waited a long time on a dead or foreign
    // port would still print its address, but would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, 3s);
    // Here the launch only repeats the live instance's address and ends by itself, so there is no
    // second server to close with `salir`.
    if (c.reabre) {
      EXPECT_EQ(dir->puerto, vivo.puerto);
      EXPECT_EQ(otro.esperarSalida(5s), 0);
      continue;
    }
    EXPECT_NE(dir->puerto, vivo.puerto);
    // El nuevo arranque reemplaza el archivo con el suyo.
    EXPECT_EQ(leer(instancia()), "{\"puerto\":" + std::to_string(dir->puerto) + ",\"token\":\"" + dir->token +
                                     "\",\"pid\":" + std::to_string(otro.pid()) + "}");
    salir(otro, *dir);
  }
  // By now the file of the first instance is gone, removed with the last launch; it must still
  // close with code 0.
  salir(*primero, vivo);
}

// Each row must end by itself with its code and message, without leaving an instance file.
TEST_F(Programa, OpcionesRechazadas) {
  struct Caso {
    std::vector<std::string> args;
    int codigo;
    std::string mensaje;
  };
  // The codes tell the stages apart: 0 for help, 2 for rejected options, 1 for a failed start.
  // Port 70000 is a well-formed number, so it passes the option parser and fails only when the
  // program tries to start, hence 1 and not 2.
  const Caso casos[] = {
      {{"-h"}, 0, "Uso de "},
      {{"--no-existe"}, 2, "opción no definida: -no-existe"},
      {{"-puerto=x"}, 2, "valor no válido \"x\" para la opción -puerto"},
      {{"-desinstalar"}, 2, "El piloto portable no modifica instalaciones anteriores."},
      {{"-reemplaza", "7"}, 2, "El piloto portable no modifica instalaciones anteriores."},
      {{"-url=https://otro.example/"}, 2, "Esta versión solo mide destinos públicos predefinidos."},
      {{"-puerto", "70000"}, 1, "No se pudo iniciar el programa: "},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.args.front());
    ProgramaPrueba p(home, c.args);
    EXPECT_EQ(p.esperarSalida(5s), c.codigo);
    EXPECT_NE(p.errores().find(c.mensaje), std::string::npos) << p.errores();
    EXPECT_FALSE(fs::exists(instancia()));
  }
  // El error de opciones sale antes de preparar el registro: no llega a él.
  EXPECT_EQ(leer(registro()).find("no-existe"), std::string::npos);
}

TEST_F(Programa, PuertoOcupadoTerminaConCodigo1) {
  auto escucha = ServidorHTTP::escuchar(0);
  ASSERT_TRUE(escucha);
  // Holds the port until the end of the test. If the listener were destroyed earlier, the program
  // could bind the port and would not exit.
  const auto ocupado = std::move(escucha).valor();
  ProgramaPrueba p(home, {"--sin-ventana", "--puerto", std::to_string(ocupado->puerto())});
  EXPECT_EQ(p.esperarSalida(5s), 1);
  EXPECT_NE(p.errores().find("No se pudo iniciar el programa: escuchar en 127.0.0.1:" +
                             std::to_string(ocupado->puerto())),
            std::string::npos)
      << p.errores();
  EXPECT_FALSE(fs::exists(instancia()));
}

// Checks both sides of the size limit, and that the older generation is overwritten only when
// there is a rotation.
TEST_F(Programa, RotacionDelRegistroAlArrancar) {
  struct Caso {
    std::size_t tam;
    bool rota;
  };
  // 1'048'576 is 1024 × 1024. A log of exactly that size is kept and one byte more rotates it, so
  // the comparison is strictly "greater than".
  for (const Caso c : {Caso{1'048'576, false}, Caso{1'048'577, true}}) {
    SCOPED_TRACE(c.tam);
    // Removes what the previous round left, so each case starts with only the two files written
    // here.
    fs::remove_all(carpeta());
    fs::create_directories(carpeta());
    escribir(registro(), std::string(c.tam, 'x'));
    // `+=` adds to the file name and gives `registro.log.anterior`; `/` would name an entry inside
    // `registro.log`.
    escribir(fs::path(registro()) += ".anterior", "generación vieja");
    Direccion d;
    auto p = arrancar(d);
    salir(*p, d);
    const std::string anterior = leer(fs::path(registro()) += ".anterior");
    const std::string actual = leer(registro());
    if (c.rota) {
      EXPECT_EQ(anterior, std::string(c.tam, 'x'));
      EXPECT_EQ(actual.substr(0, 1), "2");  // empieza con la fecha de la primera línea nueva
    } else {
      // Without a rotation the old generation is untouched and the new lines go after the existing
      // bytes, so the file begins with the same `tam` characters and is longer.
      EXPECT_EQ(anterior, "generación vieja");
      EXPECT_EQ(actual.substr(0, c.tam), std::string(c.tam, 'x'));
      EXPECT_GT(actual.size(), c.tam);
    }
    EXPECT_NE(actual.find("programa cerrado"), std::string::npos);
  }
}

// Lo que otro usuario pudo dejar en una carpeta de datos abierta no se sigue: el registro
// que es un enlace no toca su destino (ni su contenido ni su permiso) y el programa registra
// solo en la salida de error.
TEST_F(Programa, ElRegistroNoSigueUnEnlace) {
  fs::create_directories(carpeta());
  const fs::path destino = home / "destino";
  escribir(destino, "no es del programa\n");
  // Set explicitly because the mode of a new file depends on the umask; the 0600 compared at the
  // end then has a known start.
  fs::permissions(destino, fs::perms::owner_read | fs::perms::owner_write);
  fs::create_symlink(destino, registro());
  Direccion d;
  auto p = arrancar(d);
  salir(*p, d);
  EXPECT_EQ(leer(destino), "no es del programa\n");
  EXPECT_EQ(permisos(destino), 0600u);
  // The link must also survive: replacing it with a regular file would leave the target intact but
  // would not be the expected behaviour.
  EXPECT_TRUE(fs::is_symlink(registro()));
  EXPECT_NE(p->errores().find("programa cerrado"), std::string::npos);
}

// Una carpeta de datos propia en la que cualquiera podía escribir queda solo para el dueño
// antes de usarla, y el registro nuevo también.
TEST_F(Programa, LaCarpetaAbiertaSeCierraAlDueno) {
  fs::create_directories(carpeta());
  // Needs its own call, since the umask usually takes write permission away from a folder when it
  // is created. 0777 is the widest starting point.
  fs::permissions(carpeta(), fs::perms::all);
  Direccion d;
  auto p = arrancar(d);
  EXPECT_EQ(permisos(carpeta()), 0700u);
  EXPECT_EQ(permisos(registro()), 0600u);
  EXPECT_EQ(permisos(instancia()), 0600u);
  salir(*p, d);
}

// Un instancia.json que es una FIFO no bloquea el arranque: se ignora y se reemplaza por el
// archivo de esta instancia.
TEST_F(Programa, UnaInstanciaQueNoEsUnArchivoSeIgnora) {
  fs::create_directories(carpeta());
  // Opening a FIFO for reading normally waits for a writer, and here there is none. A launch that
  // opened it that way would hang, which the time limit below detects.
  ASSERT_EQ(::mkfifo(instancia().c_str(), 0600), 0);
  const auto inicio = std::chrono::steady_clock::now();
  Direccion d;
  auto p = arrancar(d);
  EXPECT_LT(std::chrono::steady_clock::now() - inicio, 3s);
  // Reading the content is only meaningful once the FIFO is gone; otherwise `leer` in the next
  // line could block the test itself.
  EXPECT_TRUE(fs::is_regular_file(instancia()));
  EXPECT_NE(leer(instancia()).find(d.token), std::string::npos);
  salir(*p, d);
  EXPECT_FALSE(fs::exists(instancia()));
}

// Cada aviso de terminar lleva a la parada ordenada; uno repetido durante un cierre lento
// (una petición a medias lo alarga hasta el plazo del servidor) no lo corta.
TEST_F(Programa, CadaSenalDeTerminarCierraEnOrden) {
  struct Caso {
    const char* nombre;
    std::vector<int> senales;
    bool cierreLento;
  };
  const Caso casos[] = {
      {"SIGTERM", {SIGTERM}, false},
      {"SIGINT", {SIGINT}, false},
      {"SIGHUP", {SIGHUP}, false},
      {"SIGQUIT", {SIGQUIT}, false},
      {"SIGTERM repetido y SIGHUP durante un cierre lento", {SIGTERM, SIGTERM, SIGHUP}, true},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    Direccion d;
    auto p = arrancar(d);
    ASSERT_TRUE(fs::exists(instancia()));
    // Declared inside the loop so the connection stays open until the end of the round, after the
    // exit has been checked.
    std::optional<prueba::ConexionHTTP> aMedias;
    if (c.cierreLento) {
      aMedias.emplace(d.puerto);
      // Announces 100 bytes and sends one, "{", so the server is left waiting for the other 99
      // when the signals arrive.
      ASSERT_TRUE(aMedias->enviar(
          "POST /api/v21/analizar HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(d.puerto) +
          "\r\nX-Token: " + d.token + "\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n{"));
      // Gives the server time to accept the connection and begin reading; a signal sent sooner
      // could find nothing in progress and the close would be quick.
      std::this_thread::sleep_for(100ms);
    }
    for (int senal : c.senales) {
      ::kill(p->pid(), senal);
      // Equal signals that are still pending are merged into one, so two SIGTERM sent back to back
      // could arrive as a single one. The pause lets each be handled separately.
      std::this_thread::sleep_for(150ms);
    }
    // A process killed by the signal would give 128 plus its number, 143 for SIGTERM, so 0 proves
    // that it was handled. The limit is longer than elsewhere to leave room for the slow close.
    EXPECT_EQ(p->esperarSalida(8s), 0);
    EXPECT_FALSE(fs::exists(instancia()));
    const std::string log = leer(registro());
    EXPECT_NE(log.find("señal de terminación recibida; saliendo"), std::string::npos) << log;
    EXPECT_NE(log.find("programa cerrado"), std::string::npos) << log;
    if (c.senales.size() > 1) {
      EXPECT_NE(log.find("la parada ya está en curso"), std::string::npos) << log;
    }
    // The log is appended to between launches; without deleting it, messages from this signal
    // would satisfy the checks for the next one.
    fs::remove(registro());
  }
}

// Sin ventana posible (sin sesión gráfica; como root, con el que el navegador no arranca) la
// dirección sale por la salida estándar como con --sin-ventana, y el registro dice por qué; lo
// mismo en un segundo arranque que se remite a la instancia abierta.
TEST_F(Programa, SinVentanaPosibleSeImprimeLaDireccion) {
  struct Caso {
    const char* nombre;
    std::vector<std::string> entorno;
    const char* motivo;
  };
  // An empty environment is enough for this case because `ProgramaPrueba` drops the inherited
  // DISPLAY and WAYLAND_DISPLAY.
  std::vector<Caso> casos = {{"sin sesión gráfica", {}, "no hay sesión gráfica"}};
  // Added only when the tests themselves run as root. DISPLAY is given so that the missing session
  // cannot be the reason and the user is what stops the window.
  if (::geteuid() == 0) casos.push_back({"como root", {"DISPLAY=:99"}, "corre como root"});
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    // Started directly because `arrancar` always passes --sin-ventana, and here the address must
    // be printed without asking for it.
    ProgramaPrueba primero(home, {"--puerto", "0"}, "primero", c.entorno);
    const auto d = prueba::leerDireccion(primero.linea());
    ASSERT_TRUE(d) << primero.errores();
    ProgramaPrueba segundo(home, {}, "segundo", c.entorno);
    EXPECT_EQ(segundo.esperarSalida(5s), 0);
    EXPECT_EQ(segundo.restoSalida(),
              "http://127.0.0.1:" + std::to_string(d->puerto) + "/?t=" + d->token + "\n");
    const std::string linea = std::string("no se puede abrir una ventana: ");
    const std::string log = leer(registro());
    const auto primera = log.find(linea);
    ASSERT_NE(primera, std::string::npos) << log;
    // Both launches write to the same log, so a second occurrence after the first is what shows
    // that the relaunch gave its reason too.
    EXPECT_NE(log.find(linea, primera + 1), std::string::npos) << "también el segundo arranque: " << log;
    EXPECT_NE(log.find(c.motivo, primera), std::string::npos) << log;
    EXPECT_EQ(log.find(d->token), std::string::npos);
    salir(primero, *d);
    fs::remove(registro());
  }
}

// La ventana se abre con un código de un solo uso y nunca con el token: ni la línea de órdenes
// del navegador ni la del programa lo llevan. La página canjea el código una vez; un segundo
// arranque pide a la instancia un código nuevo para su ventana. Como root, el programa corre
// con otro usuario (el navegador no arrancaría como root).
TEST_F(Programa, LaVentanaSeAbreConUnCodigoYNoConElToken) {
  // The fake browser goes in a folder of its own, which will be the whole PATH of the program.
  const fs::path bin = home / "bin";
  fs::create_directories(bin);
  const fs::path llamada = home / "llamada";
  // The script writes its arguments one per line to a temporary file and then renames it. The
  // final name therefore appears only with the full content, and the test can wait for its
  // existence alone. `mv` needs its absolute path because PATH holds nothing but `bin`.
  std::ofstream(bin / "microsoft-edge")
      << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << llamada.string() << ".tmp'\n/bin/mv '" << llamada.string()
      << ".tmp' '" << llamada.string() << "'\n";
  fs::permissions(bin / "microsoft-edge",
                  fs::perms::all & ~fs::perms::others_write & ~fs::perms::group_write);
  std::vector<std::string> delante;
  if (::geteuid() == 0) {
    // `setpriv` changes the user and then executes the program in the same process, so `pid()` is
    // still the program's own and serves for reading /proc below.
    delante = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    // Everything created so far was made by root, and the program must be able to write there as
    // 65534. The iterator does not return `home` itself, which is why it is changed separately.
    for (const auto& e : fs::recursive_directory_iterator(home)) ::lchown(e.path().c_str(), 65534, 65534);
    ASSERT_EQ(::chown(home.c_str(), 65534, 65534), 0);
  }
  const std::vector<std::string> entorno = {"DISPLAY=:99", "PATH=" + bin.string()};
  // Espera la llamada del navegador falso y devuelve el código de su dirección.
  const auto codigoDeLaVentana = [&](int puerto) -> std::string {
    // Up to 500 waits of 10 ms, about five seconds. If the call never comes, the checks on the
    // arguments report it.
    for (int i = 0; i < 500 && !fs::exists(llamada); ++i) std::this_thread::sleep_for(10ms);
    const std::string args = leer(llamada);
    // Removed so that the next use waits for a new call instead of reading this one again.
    fs::remove(llamada);
    const std::string inicio = "--app=http://127.0.0.1:" + std::to_string(puerto) + "/?c=";
    EXPECT_EQ(args.substr(0, inicio.size()), inicio) << args;
    // With one argument per line, the line breaks on both sides prove that these are two separate,
    // complete arguments.
    EXPECT_NE(args.find("\n--window-size=1200,900\n--new-window\n"), std::string::npos) << args;
    return args.substr(inicio.size(), 32);
  };
  ProgramaPrueba primero(home, {"--puerto", "0"}, "primero", entorno, delante);
  // With a window nothing is printed, so `linea` cannot signal that the program is ready; the
  // instance file does.
  for (int i = 0; i < 500 && !fs::exists(instancia()); ++i) std::this_thread::sleep_for(10ms);
  // With `false` a parse error gives a discarded value instead of an exception, and the next line
  // reports it along with the program's errors.
  const auto archivo = nlohmann::json::parse(leer(instancia()), nullptr, false);
  ASSERT_TRUE(archivo.is_object()) << primero.errores();
  const int puerto = archivo["puerto"];
  const std::string token = archivo["token"];
  const std::string codigo = codigoDeLaVentana(puerto);
  ASSERT_EQ(codigo.size(), 32u);
  EXPECT_EQ(codigo.find(token), std::string::npos);
  for (const char* propio : {"cmdline", "environ"}) {
    SCOPED_TRACE(propio);
    const std::string texto = leer(fs::path("/proc") / std::to_string(primero.pid()) / propio);
    // An unreadable file would give an empty text, in which the token is never found; this keeps
    // the next check from passing for nothing.
    EXPECT_FALSE(texto.empty());
    EXPECT_EQ(texto.find(token), std::string::npos);
  }

  // Sends the code and no token, as a page that does not have the token yet would.
  const auto canjear = [&](const std::string& c) {
    return prueba::pedir(puerto, "POST", "/api/sesion", {{"X-Codigo", c}});
  };
  // Loading the page does not use up the code: the exchange that follows must still succeed. Only
  // the POST consumes it.
  auto pagina = prueba::pedir(puerto, "GET", "/?c=" + codigo);
  ASSERT_TRUE(pagina);
  EXPECT_EQ(pagina->estado, 200);
  auto r = canjear(codigo);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->estado, 200);
  EXPECT_EQ(r->cuerpo, "{\"token\":\"" + token + "\"}\n");
  r = canjear(codigo);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->estado, 403) << "un código leído después en la lista de procesos no vale";
  EXPECT_EQ(r->cuerpo, "Abra el programa desde su acceso directo.\n");
  pagina = prueba::pedir(puerto, "GET", "/?c=" + codigo);
  EXPECT_EQ(pagina->estado, 200) << "la ventana puede recargar la página";

  {
    ProgramaPrueba segundo(home, {}, "segundo", entorno, delante);
    EXPECT_EQ(segundo.esperarSalida(5s), 0);
    EXPECT_EQ(segundo.restoSalida(), "") << "con ventana no se imprime nada";
    // The earlier call file was deleted, so this waits for the second launch's browser and reads
    // its own code.
    const std::string nuevo = codigoDeLaVentana(puerto);
    EXPECT_NE(nuevo, codigo);
    r = canjear(nuevo);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->cuerpo, "{\"token\":\"" + token + "\"}\n");
  }
  const std::string log = leer(registro());
  EXPECT_NE(log.find("se reabre su ventana"), std::string::npos) << log;
  EXPECT_EQ(log.find(token), std::string::npos);
  EXPECT_EQ(log.find(codigo), std::string::npos);
  // Nothing was printed, so the address is put together from the port and token in the instance
  // file.
  salir(primero, Direccion{puerto, token});
}

// El programa murió sin quitar su archivo y otro ocupó el puerto y contesta el texto público:
// el segundo arranque no confía en él, no le manda el token y abre su propia instancia.
TEST_F(Programa, ElSegundoArranqueNoConfiaEnUnPuertoAjeno) {
  Direccion vivo;
  auto instanciaViva = arrancar(vivo);
  // An invented token, different from the live instance's, so finding it later in a launch's
  // address would mean the file was believed.
  const std::string token = hexAleatorio(18);
  prueba::EscuchaAjena mismoUsuario({}, std::string(config::textoHola), home / "impostor.anotado");
  ASSERT_GT(mismoUsuario.puerto, 0);
  // Establishes the premise: a probe by text alone accepts this listener, so the rejections below
  // must come from another check. The probe is the one connection counted in the next line.
  ASSERT_TRUE(sondearInstancia(mismoUsuario.puerto, token)) << "el impostor contesta como una instancia";
  ASSERT_EQ(mismoUsuario.conexiones(), 1u);
  // The child ends at once and is reaped, which yields a pid that really existed and no longer
  // does; without the wait it would remain as a zombie. `_exit` avoids running the exit handlers
  // and flushing the buffers copied from the test.
  const pid_t terminado = ::fork();
  if (terminado == 0) ::_exit(0);
  ::waitpid(terminado, nullptr, 0);
  struct Caso {
    const char* nombre;
    const prueba::EscuchaAjena* impostor;
    long pid;
    const char* motivo;
  };
  std::unique_ptr<prueba::EscuchaAjena> otroUsuario;
  // The port and the answer are the same in the three rows and only the pid in the file changes,
  // so each reason depends on what the program finds out about that process and its port.
  std::vector<Caso> casos = {
      {"otro programa en el puerto", &mismoUsuario, mismoUsuario.pid, "otro programa"},
      {"el proceso del archivo ya no existe", &mismoUsuario, terminado, "ya no existe"},
      {"una instancia viva que no es dueña del puerto", &mismoUsuario, instanciaViva->pid(), "no escucha"},
  };
  // Starting a listener as another user requires root, so without it this case is not added.
  // `otroUsuario` owns the listener and lives until the end of the test, because the table stores
  // only a pointer.
  if (::geteuid() == 0) {
    otroUsuario = std::make_unique<prueba::EscuchaAjena>(
        std::vector<std::string>{"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"},
        std::string(config::textoHola), home / "impostor-otro-usuario.anotado");
    ASSERT_GT(otroUsuario->puerto, 0);
    casos.push_back({"otro usuario en el puerto", otroUsuario.get(), otroUsuario->pid, "otro usuario"});
  }
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    escribir(instancia(), "{\"puerto\":" + std::to_string(c.impostor->puerto) + ",\"token\":\"" + token +
                              "\",\"pid\":" + std::to_string(c.pid) + "}");
    // Taken just before the launch. An equal count afterwards means the program did not even
    // connect, which is stronger than not sending the token.
    const std::size_t antes = c.impostor->conexiones();
    ProgramaPrueba otro(home, {"--sin-ventana", "--puerto", "0"}, "otro");
    const auto d = prueba::leerDireccion(otro.linea());
    ASSERT_TRUE(d) << otro.errores();
    EXPECT_NE(d->puerto, c.impostor->puerto);
    EXPECT_NE(d->token, token);
    EXPECT_EQ(c.impostor->conexiones(), antes) << "el token no se manda al puerto ajeno";
    EXPECT_NE(otro.errores().find("no es de una instancia abierta (su proceso "), std::string::npos);
    EXPECT_NE(otro.errores().find(c.motivo), std::string::npos) << otro.errores();
    // Closes the launch's own server and frees the instance file for the next row.
    salir(otro, *d);
  }
  salir(*instanciaViva, vivo);
}

}  // namespace
}  // namespace trovak
