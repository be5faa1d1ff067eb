// Capa de plataforma de Windows: el hijo con tubo privado en sus descriptores 3 y 4 del C
// runtime, contra un hijo sustituto que contesta cada mensaje terminado en NUL.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <thread>

#include "plataforma/hijo_con_tubo.h"
#include "procesos_prueba.h"

namespace trovak {
namespace {

namespace fs = std::filesystem;
using namespace plataforma;
using namespace std::chrono_literals;
using prueba::sigueVivo;

std::unique_ptr<HijoConTubo> arrancar(std::vector<std::string> args = {},
                                      std::vector<std::string> entorno = {}) {
  OrdenPrograma o;
  o.Programa = fs::path(TROVAK_TUBO_PRUEBA);
  o.Argumentos = std::move(args);
  o.Carpeta = fs::temp_directory_path();
  o.Entorno = std::move(entorno);
  return arrancarConTubo(o);
}

// Lee hasta el siguiente NUL; nullopt si antes llega el fin o pasan 20 s sin nada.
std::optional<std::string> respuesta(HijoConTubo& h, std::string& resto) {
  for (;;) {
    if (const auto fin = resto.find('\0'); fin != std::string::npos) {
      std::string m = resto.substr(0, fin);
      resto.erase(0, fin + 1);
      return m;
    }
    LecturaTubo l = h.leer(20s);
    if (l.estado != LecturaTubo::Estado::datos) return std::nullopt;
    resto += l.bytes;
  }
}

std::optional<std::string> preguntar(HijoConTubo& h, const std::string& mensaje) {
  std::string resto;
  if (!h.escribir(mensaje + std::string(1, '\0'))) return std::nullopt;
  return respuesta(h, resto);
}

TEST(HijoConTuboWindows, ContestaPorSusDescriptoresTresYCuatro) {
  auto h = arrancar({"--uno", "dos con espacios", "tres\"comillas"}, {"TROVAK_A=uno", "TROVAK_B=dos"});
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(preguntar(*h, "eco:hola"), "hola");
  EXPECT_EQ(preguntar(*h, "argumentos"), "--uno\ndos con espacios\ntres\"comillas\n");
  // Nada heredado de este proceso; el cargador de Wine sí añade sus WINE* y SystemDrive/Root.
  std::string entorno;
  std::istringstream lineas(preguntar(*h, "entorno").value_or(""));
  for (std::string l; std::getline(lineas, l);) {
    if (l.rfind("WINE", 0) != 0 && l.rfind("System", 0) != 0) entorno += l + "\n";
  }
  const std::string carpeta = fs::temp_directory_path().string();
  EXPECT_EQ(entorno, "TROVAK_A=uno\nTROVAK_B=dos\ncarpeta=" +
                         carpeta.substr(0, carpeta.find_last_not_of('\\') + 1) + "\n");
  // Los descriptores 0 a 2, sin usar en el bloque, se toman del dispositivo nulo.
  EXPECT_EQ(preguntar(*h, "estandar"), "abiertos");

  // Un mensaje de 100 KB pasa entero en los dos sentidos, y varios seguidos llegan en orden.
  std::string grande(100 * 1024, 'x');
  for (std::size_t i = 0; i < grande.size(); i += 997) grande[i] = static_cast<char>('a' + i % 26);
  EXPECT_EQ(preguntar(*h, "eco:" + grande), grande);
  ASSERT_TRUE(h->escribir(std::string("eco:1\0eco:2\0eco:3\0", 18)));
  std::string resto;
  for (const char* esperado : {"1", "2", "3"}) EXPECT_EQ(respuesta(*h, resto), esperado);
}

TEST(HijoConTuboWindows, ElFinDelHijoEsElFinDelTubo) {
  auto h = arrancar();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->leer(50ms).estado, LecturaTubo::Estado::plazo);
  EXPECT_EQ(h->esperar(0ms), std::nullopt);
  ASSERT_TRUE(h->escribir(std::string("salir:3\0", 8)));
  EXPECT_EQ(h->leer(20s).estado, LecturaTubo::Estado::fin);
  EXPECT_EQ(h->esperar(20s), 3);
  EXPECT_FALSE(h->escribir("eco:nadie lee"));
}

TEST(HijoConTuboWindows, CerrarElTrabajoMataAlHijoYASusHijos) {
  DWORD hijo = 0, nieto = 0;
  {
    auto h = arrancar();
    ASSERT_NE(h, nullptr);
    hijo = static_cast<DWORD>(std::stoul(preguntar(*h, "pid").value_or("0")));
    nieto = static_cast<DWORD>(std::stoul(preguntar(*h, "nieto").value_or("0")));
    ASSERT_TRUE(sigueVivo(hijo));
    ASSERT_TRUE(sigueVivo(nieto));
  }
  EXPECT_FALSE(sigueVivo(hijo, 5000));
  EXPECT_FALSE(sigueVivo(nieto, 5000));

  // terminar() mata sin esperar al destructor, y el lector ve el fin.
  auto h = arrancar();
  ASSERT_NE(h, nullptr);
  h->terminar();
  EXPECT_EQ(h->leer(20s).estado, LecturaTubo::Estado::fin);
  EXPECT_EQ(h->esperar(20s), 1);
}

TEST(HijoConTuboWindows, LoNoLeidoSeGuardaConTopeYLuegoLlegaEntero) {
  auto h = arrancar();
  ASSERT_NE(h, nullptr);
  const std::size_t total = 40u << 20;
  ASSERT_TRUE(h->escribir("inundar:" + std::to_string(total) + std::string(1, '\0')));
  std::this_thread::sleep_for(3s);  // nadie lee: el hijo llena el tubo y el lector se para
  LecturaTubo primera = h->leer(20s);
  ASSERT_EQ(primera.estado, LecturaTubo::Estado::datos);
  EXPECT_LE(primera.bytes.size(), (32u << 20) + 65536);
  std::size_t leidos = primera.bytes.size();
  while (leidos < total + 1) {
    const LecturaTubo l = h->leer(20s);
    ASSERT_EQ(l.estado, LecturaTubo::Estado::datos);
    leidos += l.bytes.size();
  }
  EXPECT_EQ(leidos, total + 1);
}

TEST(HijoConTuboWindows, TerminarSueltaUnaEscrituraQueEspera) {
  // El hijo duerme sin leer: 4 MiB no caben en el tubo y la escritura espera hasta que muere.
  auto h = arrancar({"dormir"});
  ASSERT_NE(h, nullptr);
  std::thread matar([&] {
    std::this_thread::sleep_for(300ms);
    h->terminar();
  });
  EXPECT_FALSE(h->escribir(std::string(4u << 20, 'x')));
  matar.join();
}

TEST(HijoConTuboWindows, UnProgramaQueNoExisteNoArranca) {
  OrdenPrograma o;
  o.Programa = fs::temp_directory_path() / "no-existe-trovak.exe";
  o.Carpeta = fs::temp_directory_path();
  EXPECT_EQ(arrancarConTubo(o), nullptr);
  o.Programa = fs::path(TROVAK_TUBO_PRUEBA);
  o.Argumentos = {std::string("\xff")};  // no es UTF-8
  EXPECT_EQ(arrancarConTubo(o), nullptr);
}

}  // namespace
}  // namespace trovak
