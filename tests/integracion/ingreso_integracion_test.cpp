// La medición de ingreso a través del programa de pruebas en marcha, con el navegador
// sustituido por el guion de las pruebas (TROVAK_NAVEGADOR_PRUEBA): inicio, estado en curso,
// informe aceptado, exportación con su nombre de descarga y un segundo inicio. Contra el
// programa de producto solo corre el caso sin pantalla, que además comprueba que ese programa
// no atiende al sustituto.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "programa_en_marcha.h"
#include "trovak/configuracion.h"

namespace trovak {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using prueba::ProgramaEnMarcha;

// El navegador sustituto tarda dos segundos e imprime un informe válido; las carpetas
// temporales de las corridas van a HOME/tmp para poder revisarlas.
std::vector<std::string> conSustituto(const fs::path& home) {
  const fs::path envoltorio = home / "navegador";
  std::ofstream(envoltorio) << "#!/bin/sh\nINFORME=valido ESPERA=2 exec /bin/sh "
                            << TROVAK_NAVEGADOR_SUSTITUTO << " \"$@\"\n";
  ::chmod(envoltorio.c_str(), 0755);
  fs::create_directory(home / "tmp");
  return {"TROVAK_NAVEGADOR_PRUEBA=" + envoltorio.string(), "TMPDIR=" + (home / "tmp").string()};
}

json inicio(const std::string& corridaAnterior) {
  return {
      {"sesion", ""}, {"enlace", "wifi"}, {"consentimiento", true}, {"corrida_anterior", corridaAnterior}};
}

json esperarFin(const ProgramaEnMarcha& p) {
  json e;
  for (int i = 0; i < 200; ++i) {
    e = p.get("/api/v22/estado");
    if (!e.value("corriendo", true)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return e;
}

TEST(IngresoIntegracion, MedicionCompletaConElNavegadorSustituto) {
  if (!config::esPrueba) GTEST_SKIP() << "el programa de producto no admite el navegador sustituto";
  const ProgramaEnMarcha p("/tmp/trovak_ingreso_", conSustituto);
  ASSERT_TRUE(p.listo()) << "el programa no dio su dirección";
  const json antes = p.get("/api/v22/estado");
  EXPECT_EQ(antes,
            json::parse(R"({"corriendo":false,"estado":"disponible","nota":"Una ventana privada. Ingrese )"
                        R"(solamente en el formulario original del navegador.","soportado":true})"));

  const auto r = p.post("/api/v22/iniciar", inicio("").dump());
  ASSERT_EQ(r.estado, 200) << r.texto;
  EXPECT_EQ(r.texto, "{\"ok\":true}\n");
  const json durante = p.get("/api/v22/estado");
  EXPECT_TRUE(durante["corriendo"].get<bool>());
  EXPECT_EQ(durante["estado"], "en_curso");
  EXPECT_FALSE(durante.contains("reporte"));
  EXPECT_EQ(p.post("/api/v22/iniciar", inicio("").dump()).estado, 409);
  EXPECT_EQ(p.post("/api/salir", "").estado, 409);

  const json fin = esperarFin(p);
  ASSERT_EQ(fin["estado"], "completado") << fin.dump();
  EXPECT_EQ(fin["nota"], "Medición local finalizada. No se ha enviado información a ningún servicio.");
  const json& reporte = fin["reporte"];
  const std::string sesion = reporte["sesion"], corrida = reporte["corrida"];
  EXPECT_EQ(sesion.size(), 24u);
  EXPECT_EQ(reporte["enlace_declarado"], "wifi");

  const auto exportado =
      p.post("/api/v22/exportar", json{{"corrida", corrida}, {"consentimiento", true}}.dump());
  ASSERT_EQ(exportado.estado, 200) << exportado.texto;
  EXPECT_EQ(exportado.cuerpo, reporte);
  std::string disposicion;
  for (const auto& [nombre, valor] : exportado.cabeceras) {
    if (nombre == "Content-Disposition") disposicion = valor;
  }
  EXPECT_EQ(disposicion, "attachment; filename=quelmar_ingreso_" + sesion + "_" + corrida + ".json");

  // Un segundo inicio solo con la corrida que la página muestra; el informe nuevo la reemplaza.
  const auto viejo = p.post("/api/v22/iniciar", inicio("").dump());
  EXPECT_EQ(viejo.estado, 409);
  EXPECT_EQ(viejo.cuerpo["error"], "La corrida cambió; actualice el estado antes de volver a medir.");
  ASSERT_EQ(p.post("/api/v22/iniciar", inicio(corrida).dump()).estado, 200);
  const json segunda = esperarFin(p);
  ASSERT_EQ(segunda["estado"], "completado") << segunda.dump();
  EXPECT_NE(segunda["reporte"]["corrida"], corrida);
  EXPECT_EQ(p.post("/api/v22/exportar", json{{"corrida", corrida}, {"consentimiento", true}}.dump()).estado,
            409);
  EXPECT_TRUE(fs::is_empty(p.home / "tmp")) << "las carpetas de las corridas se retiran";
}

TEST(IngresoIntegracion, SinNavegadorNiPantallaNoSeOfrece) {
  // El programa arranca sin DISPLAY ni WAYLAND_DISPLAY. El de pruebas, sin sustituto; el de
  // producto, con él, que no debe leer: tampoco ofrece la medición ni arranca nada.
  const ProgramaEnMarcha p("/tmp/trovak_ingreso_sin_", [](const fs::path& home) {
    if (!config::esPrueba) return conSustituto(home);
    return std::vector<std::string>{"TROVAK_NAVEGADOR_PRUEBA=", "TROVAK_PAQUETE_PRUEBA="};
  });
  ASSERT_TRUE(p.listo());
  const json e = p.get("/api/v22/estado");
  ASSERT_FALSE(e["soportado"].get<bool>());
  // Qué falta: la sesión gráfica, o el navegador privado en una compilación sin WebKitGTK.
  const std::string motivo = e.value("motivo", "");
  EXPECT_TRUE(motivo.find("ni DISPLAY ni WAYLAND_DISPLAY") != std::string::npos ||
              motivo.find("WebKitGTK") != std::string::npos)
      << motivo;
  const auto r = p.post("/api/v22/iniciar", inicio("").dump());
  EXPECT_EQ(r.estado, 501);
  EXPECT_EQ(r.cuerpo,
            json({{"error", "La medición de ingreso no está disponible en este equipo. " + motivo}}));
}

}  // namespace
}  // namespace trovak
