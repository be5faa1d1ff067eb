// Hace de msedge.exe para las pruebas de QuelmarBrowser22.exe bajo Wine: habla el protocolo de
// DevTools por su tubo privado (descriptores 3 y 4 del C de Windows, mensajes terminados en
// NUL) con las respuestas mínimas que el motor espera: contesta cada orden, engancha una
// página al pedir Target.setAutoAttach, da un marco de ventana y termina con Browser.close.
// Anota el método de cada orden, una por línea, en el archivo de TROVAK_REGISTRO_SUSTITUTO, y
// sus argumentos, con el prefijo "arg ". Sin los descriptores 3 y 4 termina con 7.
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "../../plataforma/windows/ayudantes/mensajes_tubo.h"

namespace {

using Json = nlohmann::json;
using trovak::pruebas::manejadorDe;

bool enviar(HANDLE h, const Json& j) { return trovak::pruebas::contestar(h, j.dump()); }

void anotar(const std::string& linea) {
  const char* ruta = std::getenv("TROVAK_REGISTRO_SUSTITUTO");
  if (ruta == nullptr) return;
  if (FILE* f = std::fopen(ruta, "ab")) {
    std::fprintf(f, "%s\n", linea.c_str());
    std::fclose(f);
  }
}

Json marco() {
  return {{"left", 40}, {"top", 260}, {"width", 800}, {"height", 500}, {"windowState", "normal"}};
}

Json resultado(const std::string& metodo) {
  if (metodo == "Browser.getWindowForTarget") return {{"windowId", 1}, {"bounds", marco()}};
  if (metodo == "Browser.getWindowBounds") return {{"bounds", marco()}};
  if (metodo == "Page.navigate") return {{"frameId", "P1"}, {"loaderId", "L1"}};
  if (metodo == "Page.createIsolatedWorld") return {{"executionContextId", 7}};
  if (metodo == "Page.addScriptToEvaluateOnNewDocument") return {{"identifier", "1"}};
  return Json::object();
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) anotar(std::string("arg ") + argv[i]);
  const HANDLE entrada = manejadorDe(3);
  const HANDLE salida = manejadorDe(4);
  if (entrada == INVALID_HANDLE_VALUE || salida == INVALID_HANDLE_VALUE) return 7;
  return trovak::pruebas::leerMensajes(entrada, [&](const std::string& texto) -> std::optional<int> {
    const Json orden = Json::parse(texto, nullptr, false);
    if (!orden.is_object() || !orden.contains("id")) return std::nullopt;
    const std::string metodo = orden.value("method", "");
    anotar(metodo);
    Json r = {{"id", orden["id"]}, {"result", resultado(metodo)}};
    if (orden.contains("sessionId")) r["sessionId"] = orden["sessionId"];
    if (!enviar(salida, r)) return 0;
    if (metodo == "Target.setAutoAttach" && !orden.contains("sessionId")) {
      enviar(salida, {{"method", "Target.attachedToTarget"},
                      {"params",
                       {{"sessionId", "S1"},
                        {"targetInfo", {{"targetId", "P1"}, {"type", "page"}, {"url", "data:text/html,"}}},
                        {"waitingForDebugger", true}}}});
    }
    if (metodo == "Browser.close") return 0;
    return std::nullopt;
  });
}
