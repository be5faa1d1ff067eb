// Comprobación y extracción del paquete del navegador privado con cada lector de zip (el de la
// plataforma y el propio sobre zlib): cada paquete defectuoso se rechaza sin escribir ningún
// archivo; el bueno deja sus archivos enteros.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include "../apoyo/archivos.h"
#include "carpeta_prueba.h"
#include "ingreso/paquete_once.h"
#include "zip_prueba.h"

namespace trovak {
namespace {

namespace fs = std::filesystem;
using prueba::armarZip;
using prueba::Carpeta;
using prueba::EntradaZip;

// A short script padded to 17 + 5000 + 1 = 5018 bytes; the long run of one character deflates to
// far less, so the stored size and the real size differ clearly.
const std::string kPrograma = "#!/bin/sh\nexit 0\n" + std::string(5000, '#') + "\n";

// Una entrada por cada archivo que el paquete de esta plataforma lleva; el ejecutable primero.
std::vector<EntradaZip> entradasBuenas() {
  std::vector<EntradaZip> v;
  for (const std::string_view n : archivosNavegadorOnce())
    v.push_back(
        {std::string(n), v.empty() ? kPrograma : "contenido de " + std::string(n) + std::string(300, '.')});
  return v;
}

struct Lector {
  const char* nombre;
  AbrirZip abrir;
};
void PrintTo(const Lector& l, std::ostream* os) { *os << l.nombre; }

class ExtraerPayloadOnce : public testing::TestWithParam<Lector> {
 protected:
  Resultado<> extraer(const std::string& paquete, const fs::path& carpeta) {
    return extraerPayloadOnce(paquete, carpeta, GetParam().abrir);
  }
  // Extrae y comprueba que cada archivo quedó entero.
  void extraeEntero(const std::vector<EntradaZip>& entradas, const std::string& paquete) {
    Carpeta f;
    ASSERT_TRUE(extraer(paquete, f.ruta).ok());
    std::vector<std::string> nombres;
    for (const EntradaZip& e : entradas) {
      nombres.push_back(e.nombre);
      EXPECT_EQ(prueba::leerArchivo(f.ruta / e.nombre), e.datos) << e.nombre;
    }
    std::sort(nombres.begin(), nombres.end());
    EXPECT_EQ(f.contenido(), nombres);
  }
};

INSTANTIATE_TEST_SUITE_P(Lectores, ExtraerPayloadOnce,
                         testing::Values(Lector{"plataforma", abrirZip}, Lector{"propio", abrirZipPropio}),
                         [](const testing::TestParamInfo<Lector>& i) { return std::string(i.param.nombre); });

TEST_P(ExtraerPayloadOnce, ElPaqueteBuenoSeExtraeEntero) {
  auto entradas = entradasBuenas();
  {
    SCOPED_TRACE("deflate");
    extraeEntero(entradas, armarZip(entradas));
  }
  for (EntradaZip& e : entradas) e.conDescriptor = true;
  {
    SCOPED_TRACE("con descriptor de datos");
    extraeEntero(entradas, armarZip(entradas));
  }
  for (EntradaZip& e : entradas) {
    e.conDescriptor = false;
    e.sinComprimir = true;
  }
  SCOPED_TRACE("sin compresión");
  extraeEntero(entradas, armarZip(entradas));
}

// Cambia en la cabecera central el sistema que creó la primera entrada (byte 5) y los 16 bits
// bajos de sus atributos externos (desplazamiento 38), los de DOS y Windows.
std::string atributosDOS(std::string zip, std::uint8_t sistema, std::uint16_t bajos) {
  const std::size_t central = zip.find(prueba::kFirmaCentral);
  zip[central + 5] = static_cast<char>(sistema);
  zip[central + 38] = static_cast<char>(bajos & 0xFF);
  zip[central + 39] = static_cast<char>(bajos >> 8);
  return zip;
}

// El paquete bueno con un cambio en su primera entrada.
std::string conPrimera(const std::function<void(EntradaZip&)>& cambio) {
  auto v = entradasBuenas();
  cambio(v.front());
  return armarZip(v);
}

// Un archivo regular que viene de otro sistema se acepta: sin modo Unix (solo el atributo de
// archivo de DOS) o con el modo de un archivo regular.
TEST_P(ExtraerPayloadOnce, UnArchivoRegularDeOtroSistemaSeAcepta) {
  const auto sinModo = [](std::uint8_t sistema) {
    return atributosDOS(conPrimera([&](EntradaZip& e) {
                          e.sistema = sistema;
                          e.modo = 0;
                        }),
                        sistema, 0x20);
  };
  const std::pair<const char*, std::string> casos[] = {
      {"DOS con el atributo de archivo", sinModo(prueba::kSistemaDOS)},
      {"Windows sin modo Unix", sinModo(prueba::kSistemaNTFS)},
      {"Macintosh con modo de archivo regular", conPrimera([](EntradaZip& e) {
         e.sistema = prueba::kSistemaMacintosh;
         e.modo = 0100644;
       })},
  };
  for (const auto& [nombre, paquete] : casos) {
    SCOPED_TRACE(nombre);
    extraeEntero(entradasBuenas(), paquete);
  }
}

TEST_P(ExtraerPayloadOnce, CadaDefectoSeRechazaAntesDeEscribir) {
  const std::string ejecutable(archivosNavegadorOnce().front());
  const auto parcheado = [&](std::function<void(std::string&)> parche) {
    std::string z = armarZip(entradasBuenas());
    parche(z);
    return z;
  };
  const auto con = [&](std::function<void(std::vector<EntradaZip>&)> cambio) {
    auto v = entradasBuenas();
    cambio(v);
    return armarZip(v);
  };
  const auto deSistema = [&](std::uint8_t sistema, std::uint32_t modo) {
    return conPrimera([=](EntradaZip& e) {
      e.sistema = sistema;
      e.modo = modo;
    });
  };
  using prueba::kFirmaCentral;
  using prueba::kFirmaLocal;
  std::string grande = std::string(kFirmaLocal) + std::string(16'777'216 - 4, '\0');
  struct Caso {
    const char* nombre;
    std::string paquete;
    bool yaEsta = false;  // F ya tiene un archivo con el nombre del ejecutable
  };
  std::vector<Caso> casos = {
      {"una entrada de más", con([](auto& v) {
         v.push_back({"QuelmarBrowser22.config", "x"});
       })},
      {"falta una entrada", con([](auto& v) { v.pop_back(); })},
      {"un nombre que no es del paquete", conPrimera([](EntradaZip& e) { e.nombre = "OtroPrograma"; })},
      {"nombre repetido", con([](auto& v) { v.push_back(v.front()); })},
      {"entrada de carpeta con el nombre", deSistema(prueba::kSistemaUnix, 040755)},
      {"carpeta añadida como tal", conPrimera([](EntradaZip& e) {
         e.nombre += "/";
         e.carpeta = true;
       })},
      {"carpeta con atributo DOS", atributosDOS(armarZip(entradasBuenas()), prueba::kSistemaDOS, 0x10)},
      {"enlace simbólico", deSistema(prueba::kSistemaUnix, 0120777)},
      // La clase se mira aunque el paquete diga venir de un sistema que no es Unix.
      {"enlace que dice venir de Macintosh", deSistema(prueba::kSistemaMacintosh, 0120777)},
      {"carpeta que dice venir de Windows", deSistema(prueba::kSistemaNTFS, 040755)},
      {"tubería que dice venir de DOS", deSistema(prueba::kSistemaDOS, 010644)},
      {"enlace de Windows (punto de reanálisis)",
       atributosDOS(armarZip(entradasBuenas()), prueba::kSistemaNTFS, 0x420)},
      {"archivo de Unix con el atributo de carpeta de DOS",
       atributosDOS(armarZip(entradasBuenas()), prueba::kSistemaUnix, 0x10)},
      {"comentario de entrada", conPrimera([](EntradaZip& e) { e.comentario = "c"; })},
      {"comentario del paquete", armarZip(entradasBuenas(), "c")},
      {"entrada vacía", conPrimera([](EntradaZip& e) { e.datos.clear(); })},
      {"nombre con carpeta", conPrimera([](EntradaZip& e) { e.nombre = "sub/" + e.nombre; })},
      {"nombre que sale de la carpeta", conPrimera([](EntradaZip& e) { e.nombre = "../" + e.nombre; })},
      {"tamaño declarado menor que los datos",
       parcheado([](std::string& z) { prueba::cambiarTamano(z, -1); })},
      {"tamaño declarado mayor que los datos",
       parcheado([](std::string& z) { prueba::cambiarTamano(z, 1); })},
      {"CRC-32 equivocado", parcheado(prueba::cambiarCRC)},
      {"datos comprimidos cortados", parcheado([](std::string& z) {
         prueba::parchear(z, kFirmaLocal, 18, -10);
         prueba::parchear(z, kFirmaCentral, 20, -10);
       })},
      {"cifrada", parcheado([](std::string& z) {
         prueba::parchear(z, kFirmaLocal, 6, 1, 2);
         prueba::parchear(z, kFirmaCentral, 8, 1, 2);
       })},
      {"método desconocido", parcheado([](std::string& z) {
         prueba::parchear(z, kFirmaLocal, 8, 91, 2);
         prueba::parchear(z, kFirmaCentral, 10, 91, 2);
       })},
      {"bytes tras el fin del directorio", parcheado([](std::string& z) { z += "x"; })},
      {"sin firma local", parcheado([](std::string& z) { z[3] = 5; })},
      {"21 bytes", std::string(kFirmaLocal) + std::string(17, '\0')},
      {"sin entradas", std::string("PK\x05\x06", 4) + std::string(18, '\0')},
      {"16 MiB y un byte", grande + "x"},
      {"16 MiB de basura", grande},
      {"el ejecutable ya está en la carpeta", armarZip(entradasBuenas()), true},
  };
  // Con más de un archivo, un nombre repetido se ve aunque el número de entradas cuadre.
  if (archivosNavegadorOnce().size() > 1)
    casos.push_back(
        {"nombre repetido en lugar de otro", con([](auto& v) { v.back().nombre = v.front().nombre; })});
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    ASSERT_FALSE(c.paquete.empty());
    Carpeta f;
    if (c.yaEsta) std::ofstream(f.ruta / ejecutable) << "previo";
    const Resultado<> extraido = extraer(c.paquete, f.ruta);
    ASSERT_FALSE(extraido.ok());
    EXPECT_EQ(extraido.error().Texto, "paquete de navegador privado inválido");
    if (c.yaEsta) {
      EXPECT_EQ(f.contenido(), std::vector<std::string>{ejecutable});
      EXPECT_EQ(prueba::leerArchivo(f.ruta / ejecutable), "previo");
    } else {
      EXPECT_TRUE(f.contenido().empty());
    }
  }
}

// Lo que el lector propio rechaza además: cabeceras que dos lectores podrían entender distinto,
// y un flujo deflate que no termina justo al acabar sus datos (libzip da por bueno el que se
// corta tras el último byte útil si el tamaño y el CRC-32 cuadran).
TEST(LectorZipPropio, CabecerasYFlujosQueNoCuadranSeRechazan) {
  const std::string bueno = armarZip(entradasBuenas());
  const auto parcheado = [&](std::function<void(std::string&)> parche) {
    std::string z = bueno;
    parche(z);
    return z;
  };
  using prueba::kFirmaCentral;
  using prueba::kFirmaLocal;
  const std::pair<const char*, std::string> casos[] = {
      {"la cabecera local no repite el nombre", parcheado([](std::string& z) { z[30] ^= 1; })},
      {"la cabecera local no repite el tamaño",
       parcheado([](std::string& z) { prueba::parchear(z, kFirmaLocal, 22, 1); })},
      {"datos que pisan el directorio", parcheado([](std::string& z) {
         prueba::parchear(z, kFirmaLocal, 18, 4000);
         prueba::parchear(z, kFirmaCentral, 20, 4000);
       })},
      {"el directorio no acaba donde empieza su fin",
       parcheado([](std::string& z) { z[z.size() - 10] -= 1; })},
      {"la entrada empieza en otro disco",
       parcheado([](std::string& z) { prueba::parchear(z, kFirmaCentral, 34, 1, 2); })},
      {"tamaño de zip64", parcheado([](std::string& z) {
         const std::uint32_t zip64 = 0xFFFFFFFF;
         std::memcpy(z.data() + 22, &zip64, 4);
         std::memcpy(z.data() + z.find(kFirmaCentral) + 24, &zip64, 4);
       })},
      {"flujo deflate sin su último byte", parcheado([](std::string& z) {
         prueba::parchear(z, kFirmaLocal, 18, -1);
         prueba::parchear(z, kFirmaCentral, 20, -1);
       })},
  };
  ASSERT_TRUE(extraerPayloadOnce(bueno, Carpeta().ruta, abrirZipPropio).ok());
  for (const auto& [nombre, zip] : casos) {
    SCOPED_TRACE(nombre);
    Carpeta f;
    EXPECT_FALSE(extraerPayloadOnce(zip, f.ruta, abrirZipPropio).ok());
    EXPECT_TRUE(f.contenido().empty());
  }
}

// El paquete que lleva el programa pasa todas las comprobaciones con el lector de su plataforma
// (en Windows, el propio sobre la zlib de MinGW) y deja exactamente sus archivos, con el
// ejecutable del sistema primero.
TEST(PaqueteIncrustado, PasaLaComprobacionYDejaElEjecutable) {
  const std::string_view paquete = paqueteNavegadorOnce();
  if (paquete.empty()) GTEST_SKIP() << "esta compilación no lleva el navegador privado";
  Carpeta f;
  ASSERT_TRUE(extraerPayloadOnce(paquete, f.ruta).ok());
  std::vector<std::string> nombres(archivosNavegadorOnce().begin(), archivosNavegadorOnce().end());
  std::sort(nombres.begin(), nombres.end());
  EXPECT_EQ(f.contenido(), nombres);
  const std::string ejecutable(archivosNavegadorOnce().front());
  const std::string firma = ejecutable.ends_with(".exe") ? "MZ"
                                                         : "\x7f"
                                                           "ELF";
  EXPECT_EQ(prueba::leerArchivo(f.ruta / ejecutable).substr(0, firma.size()), firma);
}

}  // namespace
}  // namespace trovak
