// Lanzador del navegador privado con navegadores sustitutos (guiones de shell empaquetados):
// salida con tope, códigos de salida, plazo con procesos hijos, salidas que no se cierran,
// entorno cerrado, y la carpeta temporal retirada tras cada resultado.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "../apoyo/archivos.h"
#include "informe_once_prueba.h"
#include "ingreso/empaquetar_once.h"
#include "ingreso/navegador_once.h"
#include "plataforma/carpetas.h"
#include "plataforma/navegador_privado.h"

namespace trovak {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Reloj = std::chrono::steady_clock;

struct Carpeta {
  fs::path ruta;
  Carpeta() {
    // mkdtemp writes the final name over the six X characters, so it needs a modifiable buffer and
    // not a literal.
    std::string plantilla = (fs::temp_directory_path() / "trovak_lanzador_XXXXXX").string();
    ruta = ::mkdtemp(plantilla.data());
  }
  ~Carpeta() {
    std::error_code ec;
    // The overload with an error code does not throw, as a destructor requires.
    fs::remove_all(ruta, ec);
  }
  bool vacia() const { return fs::is_empty(ruta); }
};

std::string leer(const fs::path& p) { return prueba::leerArchivo(p); }

// El proceso ya no existe (o es un zombi a la espera de que lo recojan).
bool procesoTerminado(const std::string& pid) {
  std::ifstream f("/proc/" + pid + "/stat");
  std::string linea;
  // No readable entry in /proc means that the process is gone, or that the pid text was empty.
  if (!std::getline(f, linea)) return true;
  // The process name is in parentheses and may itself contain spaces or parentheses, so the search
  // runs from the end. In "12 (sleep) Z 1" the last parenthesis is at index 9 and the state letter
  // at 11.
  const auto p = linea.rfind(')');
  return p != std::string::npos && linea.substr(p + 2, 1) == "Z";
}

// Un lanzamiento con un navegador sustituto: la carpeta base de la corrida (que debe quedar
// vacía) y otra para lo que el guion deja a la prueba (números de proceso).
class Lanzador : public ::testing::Test {
 protected:
  Carpeta base, aux;
  OpcionesNavegadorIngreso opciones;
  std::string paquete;

  // `guion` es el cuerpo de un guion de /bin/sh, salvo que ya empiece por "#!".
  SalidaNavegador correr(const std::string& guion, ContextoPtr ctx = Contexto::raiz()) {
    paquete = *empaquetarNavegadorIngreso("QuelmarBrowser22",
                                          guion.starts_with("#!") ? guion : "#!/bin/sh\n" + guion);
    opciones.Paquete = paquete;
    opciones.CarpetaBase = base.ruta;
    return ejecutarNavegadorOnce(ctx, prueba::kSesion, "wifi", opciones);
  }
  std::string pidDe(const char* nombre) {
    const std::string texto = leer(aux.ruta / nombre);
    return texto.substr(0, texto.find('\n'));
  }
};

TEST_F(Lanzador, SalidaYCodigoDeSalida) {
  const std::string informe =
      std::string("INFORME=valido /bin/sh ") + TROVAK_NAVEGADOR_SUSTITUTO + " \"$@\"\n";
  struct Caso {
    const char* nombre;
    std::string guion;
    const char* error;  // nullptr: sin error
    std::size_t bytes;  // bytes de salida que se devuelven
  };
  const Caso casos[] = {
      {"exactamente 8 MiB", "head -c 8388608 /dev/zero | tr '\\0' x\n", nullptr, 8'388'608},
      {"8 MiB y un byte", "head -c 8388609 /dev/zero | tr '\\0' x\n",
       "no se pudo completar la ventana privada", 0},
      {"código 0 sin salida", "exit 0\n", nullptr, 0},
      {"código 2 con informe", informe + "exit 2\n", "no se pudo completar la ventana privada", 0},
      {"código 2 del sustituto",
       "SALIDA=2 exec /bin/sh " + std::string(TROVAK_NAVEGADOR_SUSTITUTO) + " \"$@\"\n",
       "no se pudo completar la ventana privada", 0},
      {"muerto por una señal", "kill -9 $$\n", "no se pudo completar la ventana privada", 0},
      {"no arranca", "#!/no/existe\n", "no se pudo completar la ventana privada", 0},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    const SalidaNavegador r = correr(c.guion);
    EXPECT_EQ(r.Error.has_value(), c.error != nullptr);
    if (r.Error && c.error) {
      EXPECT_EQ(r.Error->Texto, c.error);
    }
    EXPECT_EQ(r.Resultado.Datos.size(), c.bytes);
    EXPECT_FALSE(r.Resultado.LimpiezaPendiente);
    EXPECT_TRUE(base.vacia()) << "la carpeta de la corrida se retira";
  }
}

TEST_F(Lanzador, ElSustitutoImprimeUnInformeQueElMotorAcepta) {
  const Tiempo t0 = ahoraUTC();
  const SalidaNavegador r =
      correr(std::string("INFORME=valido exec /bin/sh ") + TROVAK_NAVEGADOR_SUSTITUTO + " \"$@\"\n");
  ASSERT_FALSE(r.Error);
  const std::string datos(r.Resultado.Datos.begin(), r.Resultado.Datos.end());
  const auto leido = leerReporteOnce(datos, {prueba::kSesion, "wifi", "", t0, ahoraUTC()});
  ASSERT_TRUE(std::holds_alternative<ReporteVistasV21>(leido)) << datos;
  EXPECT_TRUE(base.vacia());
}

TEST_F(Lanzador, ElPaqueteInvalidoNoArrancaNada) {
  opciones.Paquete = "no es un zip";
  opciones.CarpetaBase = base.ruta;
  const SalidaNavegador r = ejecutarNavegadorOnce(Contexto::raiz(), prueba::kSesion, "wifi", opciones);
  ASSERT_TRUE(r.Error);
  EXPECT_EQ(r.Error->Texto, "no se pudo preparar el navegador privado");
  EXPECT_TRUE(base.vacia());
  opciones.CarpetaBase = base.ruta / "no-existe";
  EXPECT_EQ(ejecutarNavegadorOnce(Contexto::raiz(), prueba::kSesion, "wifi", opciones).Error->Texto,
            "no se pudo preparar el navegador privado");
}

TEST_F(Lanzador, ElPlazoMataAlNavegadorYATodoLoQueArranco) {
  const std::string guion = "sleep 60 & echo $! > " + (aux.ruta / "hijo").string() + "\necho $$ > " +
                            (aux.ruta / "navegador").string() + "\nINFORME=valido /bin/sh " +
                            TROVAK_NAVEGADOR_SUSTITUTO + " \"$@\"\nsleep 60\n";
  const auto inicio = Reloj::now();
  const SalidaNavegador r = correr(guion, Contexto::raiz()->hijoConTiempo(500ms));
  const auto duracion = Reloj::now() - inicio;
  ASSERT_TRUE(r.Error);
  EXPECT_EQ(r.Error->Texto, "no se pudo completar la ventana privada");
  EXPECT_TRUE(r.Resultado.Datos.empty()) << "el informe impreso antes del plazo no se devuelve";
  EXPECT_LT(duracion, 3s);
  for (const char* quien : {"navegador", "hijo"}) {
    SCOPED_TRACE(quien);
    const std::string pid = pidDe(quien);
    ASSERT_FALSE(pid.empty());
    EXPECT_TRUE(prueba::esperarHasta([&] { return procesoTerminado(pid); }, 2s));
  }
  EXPECT_TRUE(base.vacia());
}

TEST_F(Lanzador, UnHijoQueRetieneLaSalidaTerminaConLaEsperaYLaCorridaFalla) {
  struct Caso {
    const char* nombre;
    const char* redireccion;  // salidas del hijo que queda
    bool falla;
  };
  const Caso casos[] = {
      {"hijo con la salida estándar abierta", "", true},
      {"hijo con la salida de error abierta", " >/dev/null", true},
      {"hijo con las salidas cerradas", " >/dev/null 2>&1", false},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    const std::string guion = std::string("sleep 30") + c.redireccion + " &\necho $! > " +
                              (aux.ruta / "hijo").string() + "\nexit 0\n";
    const auto inicio = Reloj::now();
    const SalidaNavegador r = correr(guion);
    const auto duracion = Reloj::now() - inicio;
    EXPECT_EQ(r.Error.has_value(), c.falla);
    if (c.falla) {
      EXPECT_GE(duracion, 2s) << "la espera de las salidas es de 2 s";
    }
    EXPECT_LT(duracion, 4s);
    const std::string pid = pidDe("hijo");
    EXPECT_TRUE(prueba::esperarHasta([&] { return procesoTerminado(pid); }, 2s))
        << "no sobrevive a la corrida";
    EXPECT_TRUE(base.vacia());
  }
}

TEST_F(Lanzador, ArgumentosCarpetaEntradaGrupoYEntornoCerrado) {
  ::setenv("TROVAK_SECRETO", "no debe pasar", 1);
  ::setenv("LANG", "es_ES.UTF-8", 1);
  ::setenv("DISPLAY", ":77", 1);
  const SalidaNavegador r = correr(
      "echo \"pid=$$\"\n"
      "echo \"grupo=$(cut -d' ' -f5 /proc/$$/stat)\"\n"
      "echo \"sesion=$(cut -d' ' -f6 /proc/$$/stat)\"\n"
      "echo \"terminal=$(cut -d' ' -f7 /proc/$$/stat)\"\n"
      "echo \"carpeta=$(pwd -P)\"\n"
      "echo \"entrada=$(readlink /proc/$$/fd/0)\"\n"
      "echo \"modo_carpeta=$(stat -c %a .)\"\n"
      "echo \"modo_programa=$(stat -c %a \"$0\")\"\n"
      "echo \"programa=$0\"\n"
      "if [ -e \"$6\" ]; then echo perfil=existe; else echo perfil=nuevo; fi\n"
      "for a in \"$@\"; do echo \"arg=$a\"; done\n"
      "tr '\\0' '\\n' < /proc/$$/environ | sed 's/^/env=/'\n");
  ASSERT_FALSE(r.Error);
  std::map<std::string, std::string> v;
  std::vector<std::string> args, entorno;
  std::istringstream salida(std::string(r.Resultado.Datos.begin(), r.Resultado.Datos.end()));
  for (std::string l; std::getline(salida, l);) {
    const auto igual = l.find('=');
    const std::string clave = l.substr(0, igual), valor = l.substr(igual + 1);
    if (clave == "arg") {
      args.push_back(valor);
    } else if (clave == "env") {
      entorno.push_back(valor);
    } else {
      v[clave] = valor;
    }
  }
  const fs::path f = v["carpeta"];
  EXPECT_EQ(f.parent_path(), fs::canonical(base.ruta));
  EXPECT_TRUE(f.filename().string().starts_with("quelmar-browser22-"));
  EXPECT_EQ(v["modo_carpeta"], "700");
  EXPECT_EQ(v["modo_programa"], "700");
  EXPECT_EQ(v["programa"], (base.ruta / f.filename() / "QuelmarBrowser22").string());
  EXPECT_EQ(v["entrada"], "/dev/null");
  EXPECT_EQ(v["grupo"], v["pid"]) << "el navegador encabeza su propio grupo de procesos";
  EXPECT_EQ(v["sesion"], v["pid"]) << "y su propia sesión";
  EXPECT_EQ(v["terminal"], "0") << "sin terminal";
  EXPECT_EQ(v["perfil"], "nuevo");
  const fs::path carpeta = base.ruta / f.filename();
  EXPECT_EQ(args, (std::vector<std::string>{"--sesion", prueba::kSesion, "--enlace", "wifi", "--profile",
                                            (carpeta / "profile").string()}));
  EXPECT_EQ(entorno, plataforma::entornoNavegador(carpeta, plataforma::variableEntorno));
  EXPECT_NE(std::find(entorno.begin(), entorno.end(), "DISPLAY=:77"), entorno.end());
  EXPECT_NE(std::find(entorno.begin(), entorno.end(), "TMPDIR=" + carpeta.string()), entorno.end());
  for (const std::string& e : entorno) EXPECT_FALSE(e.starts_with("TROVAK_SECRETO=")) << e;
  EXPECT_TRUE(base.vacia());
}

TEST(EntornoNavegador, SoloLaListaSinVaciosNiNULYLasCarpetasDentro) {
  // XAUTHORITY is built with an explicit length of 4, since a plain literal would end at the NUL
  // and the case would test nothing.
  const std::map<std::string, std::string> propio = {
      {"DISPLAY", ":0"},
      {"WAYLAND_DISPLAY", ""},                  // vacío: no pasa
      {"XAUTHORITY", std::string("/a\0b", 4)},  // con NUL: no pasa
      {"HOME", "/home/persona"},
      {"LANG", "es_ES.UTF-8"},
      {"PATH", "/opt/malo:/usr/bin"},                // se reemplaza
      {"TMPDIR", "/tmp"},                            // se reemplaza
      {"LD_PRELOAD", "/tmp/x.so"},                   // fuera de la lista
      {"XDG_CONFIG_HOME", "/home/persona/.config"},  // se reemplaza
  };
  // An absent variable gives nullopt, while WAYLAND_DISPLAY gives an empty string; both must stay
  // out of the result.
  const plataforma::LectorEntorno leer = [&](std::string_view n) -> std::optional<std::string> {
    const auto i = propio.find(std::string(n));
    if (i == propio.end()) return std::nullopt;
    return i->second;
  };
  // HOME passes unchanged, but the temporary and XDG folders point inside the run folder, so what
  // is written there goes away with it. PATH is fixed and ignores the caller's value.
  EXPECT_EQ(plataforma::entornoNavegador("/tmp/quelmar-browser22-x", leer),
            (std::vector<std::string>{"DISPLAY=:0", "HOME=/home/persona", "LANG=es_ES.UTF-8",
                                      "PATH=/usr/bin:/bin", "TMPDIR=/tmp/quelmar-browser22-x",
                                      "TMP=/tmp/quelmar-browser22-x", "TEMP=/tmp/quelmar-browser22-x",
                                      "XDG_DATA_HOME=/tmp/quelmar-browser22-x/xdg-datos",
                                      "XDG_CONFIG_HOME=/tmp/quelmar-browser22-x/xdg-config",
                                      "XDG_CACHE_HOME=/tmp/quelmar-browser22-x/xdg-cache",
                                      "MESA_SHADER_CACHE_DISABLE=true", "GSETTINGS_BACKEND=memory"}));
}

// Cinco intentos con una pausa de un segundo tras cada fallo, el quinto incluido; las pausas
// se anotan en lugar de dormir.
TEST_F(Lanzador, LimpiezaPendienteTrasCincoIntentosSinCambiarElResultado) {
  int intentos = 0;
  std::vector<std::string> sucesos;
  opciones.Esperar = [&](std::chrono::milliseconds pausa) {
    sucesos.push_back("pausa " + std::to_string(pausa.count()));
  };
  opciones.Borrar = [&](const fs::path&) {
    sucesos.push_back("intento " + std::to_string(++intentos));
    return false;
  };
  const SalidaNavegador r = correr("printf hola\n");
  EXPECT_FALSE(r.Error);
  EXPECT_EQ(std::string(r.Resultado.Datos.begin(), r.Resultado.Datos.end()), "hola");
  EXPECT_TRUE(r.Resultado.LimpiezaPendiente);
  EXPECT_EQ(sucesos,
            (std::vector<std::string>{"intento 1", "pausa 1000", "intento 2", "pausa 1000", "intento 3",
                                      "pausa 1000", "intento 4", "pausa 1000", "intento 5", "pausa 1000"}));
  // Al tercer intento sí se retira: dos pausas, ninguna tras el que lo logra.
  intentos = 0;
  sucesos.clear();
  opciones.Borrar = [&](const fs::path& p) {
    sucesos.push_back("intento " + std::to_string(++intentos));
    return intentos == 3 && plataforma::borrarArbol(p);
  };
  EXPECT_FALSE(correr("exit 0\n").Resultado.LimpiezaPendiente);
  EXPECT_EQ(sucesos,
            (std::vector<std::string>{"intento 1", "pausa 1000", "intento 2", "pausa 1000", "intento 3"}));
}

}  // namespace
}  // namespace trovak
