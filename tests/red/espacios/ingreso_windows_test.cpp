// La medición de ingreso de pulsometrix.exe entera bajo wine64, como la hace una persona: el
// programa (variante de pruebas) corre en el cliente del banco con un Xvfb propio; su API
// arranca la medición, que extrae QuelmarBrowser22.exe de su paquete y lo arranca con su entorno
// cerrado. La persona pulsa con el ratón los botones de la ventana de control Win32; el navegador
// dirige por el protocolo de DevTools el chromium de Debian, que hace de Microsoft Edge a través
// de un envoltorio de Linux y dos FIFO (Wine no pasa a un programa de Linux el tubo privado de
// sus descriptores 3 y 4), e ingresa en el ERP simulado del servidor del banco. La persona guarda
// el resultado, y el estado del programa lo muestra aceptado y listo para descargar. Las capturas
// quedan en artefactos/windows/.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../../apoyo/archivos.h"
#include "corrida_programa.h"
#include "pantalla_windows.h"

namespace trovak::pruebas {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using prueba::leerArchivo;

constexpr const char* kTitulo = "^Trovak · Medición de ingreso$";
constexpr const char* kTituloPregunta = "^Guardar resultado$";
const std::string kTablero = "/v4/web/ajax.php?module=Dashboard&controller=Dashboard&function=read";

// Ruta de Linux vista desde Wine (la unidad Z: es la raíz), con las barras de Windows.
std::string rutaWindows(const fs::path& p) {
  std::string r = "Z:" + p.string();
  for (char& c : r)
    if (c == '/') c = '\\';
  return r;
}

// El msedge.exe de la prueba: un programa de Linux que Wine arranca con las dos FIFO del tubo
// como entrada y salida estándar. Las vuelve a abrir como los descriptores 3 y 4 de
// --remote-debugging-pipe, pasa a rutas de Linux las de Windows de los argumentos (las unidades
// del prefijo de Wine), deja HOME, las carpetas temporales y las de XDG dentro del perfil (como
// el lanzador de chromium de Linux; lo temporal, en una carpeta corta del banco), confía en la CA de pruebas
// con un almacén NSS en ese HOME y arranca chromium. Las compilaciones sin ERP simulado (las de
// los sanitizadores) no la usan.
[[maybe_unused]] std::string envoltorioChromium(const std::string& prefijoWine, const std::string& ca,
                                                const std::string& errores, const std::string& temporal) {
  return R"(#!/bin/sh
exec 3</proc/self/fd/0 4>/proc/self/fd/1 </dev/null >/dev/null 2>>')" +
         errores + R"('
PATH=/usr/bin:/bin
export PATH
n=$#
for a do
  case "$a" in
    *:\\*) a=$(printf '%s' "$a" | sed -E 's#([A-Za-z]):\\#)" +
         prefijoWine + R"(/dosdevices/\L\1:/#g; s#\\#/#g') ;;
  esac
  case "$a" in --user-data-dir=*) perfil=${a#--user-data-dir=}; perfil=${perfil%/navegador} ;; esac
  set -- "$@" "$a"
done
shift "$n"
[ -n "$perfil" ] || exit 2
# El socket de instancia única de chromium va en TMPDIR, y la ruta del perfil dentro del prefijo
# de Wine es más larga de lo que admite un socket de Unix: lo temporal va en una carpeta corta.
tmp=$(mktemp -d ')" +
         temporal + R"(/c.XXXXXX') || exit 2
export HOME="$perfil/home" TMPDIR="$tmp" TMP="$tmp" TEMP="$tmp"
export XDG_CONFIG_HOME="$perfil/config" XDG_CACHE_HOME="$perfil/cache" XDG_DATA_HOME="$perfil/datos"
export XDG_STATE_HOME="$perfil/estado" XDG_RUNTIME_DIR="$perfil/run" MESA_SHADER_CACHE_DISABLE=true
mkdir -p "$HOME/.pki/nssdb" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR" || exit 2
certutil -d "sql:$HOME/.pki/nssdb" -N --empty-password || exit 2
certutil -d "sql:$HOME/.pki/nssdb" -A -t C,, -n "CA de pruebas" -i ')" +
         ca + R"(' || exit 2
# Como root (el banco lo pide), chromium no arranca con su caja de arena.
[ $(id -u) -eq 0 ] && set -- --no-sandbox "$@"
exec /usr/bin/chromium "$@"
)";
}

class IngresoWindows : public PantallaWindows {
 protected:
  void SetUp() override {
#ifndef TROVAK_ERP_SIMULADO
    GTEST_SKIP() << "esta compilación no tiene el navegador privado ni su ERP simulado";
#else
    for (const char* p : {"certutil", "chromium"})
      if (!existePrograma(p)) GTEST_SKIP() << "falta " << p << " (scripts/instalar-dependencias --pruebas)";
    PantallaWindows::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    dir_ = banco_->carpeta();
    const std::string ca = rutaCAPruebas();
    ASSERT_FALSE(ca.empty()) << "esta compilación no tiene TROVAK_CA_PRUEBAS";
    registroERP_ = dir_ / "erp.jsonl";
    std::string error;
    ASSERT_TRUE(banco_->iniciarERPSimulado(TROVAK_ERP_SIMULADO, registroERP_.string(), error)) << error;

    // Las dos FIFO del tubo y el envoltorio que hace de msedge.exe.
    fifos_ = dir_ / "fifos";
    fs::create_directories(fifos_);
    for (const char* f : {"a-navegador", "de-navegador"}) ASSERT_EQ(::mkfifo((fifos_ / f).c_str(), 0600), 0);
    envoltorio_ = dir_ / "chromium-por-fifos";
    std::ofstream(envoltorio_) << envoltorioChromium((dir_ / "wine").string(), ca,
                                                     (dir_ / "chromium.err").string(), dir_.string());
    fs::permissions(envoltorio_, fs::perms::owner_all);
#endif
  }

  // El centro horizontal de cada botón de la fila de arriba de la ventana de control, como lo
  // ve la persona: en la fila de su borde superior, los tramos que no son del color del fondo.
  std::vector<int> botones(const std::string& id) {
    const auto [ancho, alto] = tamano(id);
    const fs::path imagen = dir_ / "control.rgb";
    if (ancho <= 0 || alto < 12 ||
        x({"import", "-window", id, "-depth", "8", "RGB:" + imagen.string()}).codigo != 0)
      return {};
    const std::string px = leerArchivo(imagen);
    if (px.size() < static_cast<std::size_t>(ancho) * alto * 3) return {};
    for (int fila = 7; fila <= 10; ++fila) {
      const auto color = [&](int col) {
        return px.substr((static_cast<std::size_t>(fila) * ancho + col) * 3, 3);
      };
      const std::string fondo = color(2);
      std::vector<int> centros;
      for (int col = 0; col < ancho;) {
        if (color(col) == fondo) {
          ++col;
          continue;
        }
        const int inicio = col;
        while (col < ancho && color(col) != fondo) ++col;
        if (col - inicio >= 40) centros.push_back((inicio + col) / 2);
      }
      if (centros.size() == 4) return centros;
    }
    return {};
  }
  void captura(const std::string& nombre) {
    std::this_thread::sleep_for(700ms);  // que termine de dibujarse
    fs::create_directories(TROVAK_DIR_ARTEFACTOS);
    EXPECT_EQ(
        x({"import", "-window", "root", std::string(TROVAK_DIR_ARTEFACTOS) + "/" + nombre + ".png"}).codigo,
        0);
  }
  bool pedidoERP(const std::string& ruta) const {
    std::ifstream f(registroERP_);
    for (std::string l; std::getline(f, l);) {
      const auto j = json::parse(l, nullptr, false);
      if (j.is_object() && j.value("ruta", "") == ruta) return true;
    }
    return false;
  }
  bool esperarPedidoERP(const std::string& ruta, std::chrono::milliseconds plazo) const {
    for (const auto hasta = std::chrono::steady_clock::now() + plazo;
         std::chrono::steady_clock::now() < hasta; std::this_thread::sleep_for(200ms))
      if (pedidoERP(ruta)) return true;
    return false;
  }

  // pulsometrix.exe en el cliente con la pantalla del banco y los ajustes de pruebas de su
  // navegador: el envoltorio como msedge.exe y la carpeta de las FIFO.
  bool arrancarPrograma(std::string& error) {
    std::vector<std::string> orden = banco_->ordenProgramaWindows(error);
    if (orden.empty()) return false;
    orden.insert(orden.begin(),
                 {"env", "DISPLAY=" + display_, "TROVAK_EDGE_PRUEBA=" + rutaWindows(envoltorio_),
                  "TROVAK_TUBO_FIFO_PRUEBA=" + rutaWindows(fifos_)});
    orden.insert(orden.end(), {"--sin-ventana", "--puerto", "0"});
    pid_ = banco_->iniciar(banco_->cliente(), orden, "", 0ms, error);
    if (pid_ < 0) return false;
    for (int i = 0; i < 600; ++i) {
      const std::string local = banco_->datosLocalesWindows();
      if (!local.empty()) {
        datos_ = fs::path(local) / "TrovakPulsometrixV23";
        const auto instancia = json::parse(leerArchivo(datos_ / "instancia.json"), nullptr, false);
        if (instancia.is_object() && instancia.contains("puerto") && instancia.contains("token")) {
          puerto_ = instancia["puerto"].get<int>();
          token_ = instancia["token"].get<std::string>();
          return true;
        }
      }
      std::this_thread::sleep_for(100ms);
    }
    error = "el programa no escribió su archivo de instancia";
    return false;
  }
  // Una petición a la API con el token, como la hace la página.
  std::optional<RespuestaAPI> pedir(const std::string& metodo, const std::string& ruta,
                                    const std::string& cuerpo = "") {
    return pedirEnCliente(*banco_, puerto_,
                          metodo + " " + ruta + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(puerto_) +
                              "\r\nX-Token: " + token_ +
                              "\r\nContent-Type: application/json\r\nContent-Length: " +
                              std::to_string(cuerpo.size()) + "\r\nConnection: close\r\n\r\n" + cuerpo);
  }
  json estado() {
    const auto r = pedir("GET", "/api/v22/estado");
    return r ? json::parse(r->cuerpo, nullptr, false) : json();
  }
  std::string registroDelPrograma() const { return leerArchivo(datos_ / "registro.log"); }

  fs::path dir_, registroERP_, fifos_, envoltorio_, datos_;
  std::string token_;
  int puerto_ = 0;
  pid_t pid_ = -1;
};

TEST_P(IngresoWindows, IngresoCompletoDesdeLaPaginaConLaVentanaWin32YChromiumPorElTubo) {
  if (IsSkipped() || HasFatalFailure()) return;
  std::string error;
  ASSERT_TRUE(arrancarPrograma(error)) << error;

  // Con el navegador en el paquete y "Edge" encontrado y permitido, la medición se ofrece.
  const json antes = estado();
  ASSERT_TRUE(antes.is_object()) << registroDelPrograma();
  EXPECT_EQ(antes.value("soportado", false), true) << antes.dump();
  EXPECT_FALSE(antes.contains("motivo")) << antes.dump();

  const json inicio = {
      {"sesion", ""}, {"enlace", "cable"}, {"consentimiento", true}, {"corrida_anterior", ""}};
  const auto iniciado = pedir("POST", "/api/v22/iniciar", inicio.dump());
  ASSERT_TRUE(iniciado);
  ASSERT_EQ(iniciado->estado, 200) << iniciado->cuerpo;
  EXPECT_EQ(estado().value("estado", ""), "en_curso");

  const std::string control = ventana(kTitulo);
  ASSERT_FALSE(control.empty()) << "no apareció la ventana de control\n" << registroDelPrograma();
  captura("ingreso-listo");
  const std::vector<int> b = botones(control);
  ASSERT_EQ(b.size(), 4u) << "no se ven los cuatro botones de la ventana de control";

  // Iniciar medición: la ventana privada abre el ERP, cuyo formulario se envía solo (hace de la
  // persona) y llega a la pantalla de inicio.
  ASSERT_EQ(clic(control, b[0], 22), 0);
  const bool abrio = esperarPedidoERP("/v4/web/login.php", 60s);
  captura("ingreso-abriendo");
  ASSERT_TRUE(abrio) << "no se abrió la entrada del ERP\n"
                     << registroDelPrograma() << leerArchivo(dir_ / "chromium.err");
  ASSERT_TRUE(esperarPedidoERP(kTablero, 30s)) << "el ingreso no llegó a la pantalla de inicio";
  captura("ingreso-midiendo");

  // La medición se detiene sola en la pausa; hasta entonces Guardar no responde.
  std::string pregunta;
  for (int i = 0; i < 30 && pregunta.empty(); ++i) {
    std::this_thread::sleep_for(500ms);
    if (i < 4) continue;
    ASSERT_EQ(clic(control, b[2], 22), 0) << leerArchivo(dir_ / "chromium.err");
    std::istringstream s(x({"xdotool", "search", "--name", kTituloPregunta}).salida);
    s >> pregunta;
  }
  ASSERT_FALSE(pregunta.empty()) << "la medición no terminó sola en la pausa";
  captura("ingreso-pregunta");
  // Sí es el botón de la derecha, abajo.
  const auto [ancho, alto] = tamano(pregunta);
  ASSERT_GT(alto, 60);
  ASSERT_EQ(clic(pregunta, ancho - 70, alto - 28), 0);

  // El programa acepta el informe: estado completado, con el informe de esta medición.
  json fin;
  for (int i = 0; i < 300; ++i) {
    fin = estado();
    if (fin.is_object() && !fin.value("corriendo", true)) break;
    std::this_thread::sleep_for(100ms);
  }
  captura("ingreso-terminado");
  ASSERT_EQ(fin.value("estado", ""), "completado") << fin.dump() << "\n" << registroDelPrograma();
  const json& reporte = fin["reporte"];
  EXPECT_EQ(reporte.value("esquema", ""), "quelmar/vista/1");
  EXPECT_EQ(reporte.value("enlace_declarado", ""), "cable");
  EXPECT_EQ(reporte.value("estado", ""), "detenido");
  ASSERT_TRUE(reporte.contains("peticiones") && reporte["peticiones"].is_array());
  std::vector<std::string> pasos;
  for (const auto& p : reporte["peticiones"]) pasos.push_back(p.value("paso", ""));
  for (const char* paso : {"login_pagina", "login_post", "inicio_menu", "dashboard"}) {
    SCOPED_TRACE(paso);
    EXPECT_NE(std::find(pasos.begin(), pasos.end(), paso), pasos.end()) << reporte.dump();
  }
  EXPECT_EQ(ventana(kTitulo, 2s), "") << "la ventana de control sigue abierta";

  // La descarga: el mismo informe, como archivo adjunto.
  const auto exportado =
      pedir("POST", "/api/v22/exportar",
            json{{"corrida", reporte.value("corrida", "")}, {"consentimiento", true}}.dump());
  ASSERT_TRUE(exportado);
  ASSERT_EQ(exportado->estado, 200) << exportado->cuerpo;
  EXPECT_EQ(json::parse(exportado->cuerpo, nullptr, false), reporte);
  const auto disposicion = exportado->cabeceras.find("content-disposition");
  ASSERT_NE(disposicion, exportado->cabeceras.end());
  EXPECT_EQ(disposicion->second, "attachment; filename=quelmar_ingreso_" + reporte.value("sesion", "") + "_" +
                                     reporte.value("corrida", "") + ".json");

  // Nada llegó al otro host del servidor.
  std::ifstream f(registroERP_);
  for (std::string l; std::getline(f, l);) EXPECT_EQ(l.find(kHostGoogle.nombre), std::string::npos) << l;
}

INSTANTIATE_TEST_SUITE_P(Windows, IngresoWindows, ::testing::Values(Plataforma::windows));

}  // namespace
}  // namespace trovak::pruebas
