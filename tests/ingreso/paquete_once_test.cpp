// Comprobación y extracción del paquete del navegador privado: cada paquete defectuoso se
// rechaza sin escribir ningún archivo; el bueno deja el ejecutable con permisos del dueño.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "../apoyo/archivos.h"
#include "ingreso/empaquetar_once.h"
#include "ingreso/paquete_once.h"
#include "zip_prueba.h"

namespace trovak {
namespace {

namespace fs = std::filesystem;
using prueba::armarZip;
using prueba::EntradaZip;

const std::string kNombre = "QuelmarBrowser22";
const std::string kPrograma = "#!/bin/sh\nexit 0\n" + std::string(5000, '#') + "\n";

std::string leer(const fs::path& p) { return prueba::leerArchivo(p); }

// Carpeta temporal propia de cada caso, que se borra al salir.
struct Carpeta {
  fs::path ruta;
  Carpeta() {
    std::string plantilla = (fs::temp_directory_path() / "trovak_paquete_XXXXXX").string();
    ruta = ::mkdtemp(plantilla.data());
  }
  ~Carpeta() {
    std::error_code ec;
    fs::remove_all(ruta, ec);
  }
  std::vector<std::string> contenido() const {
    std::vector<std::string> v;
    for (const auto& e : fs::directory_iterator(ruta)) v.push_back(e.path().filename().string());
    return v;
  }
};

unsigned modo(const fs::path& p) {
  struct stat st {};
  ::lstat(p.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(ExtraerPayloadOnce, ElPaqueteBuenoDejaElEjecutableSoloParaElDueno) {
  std::vector<std::pair<std::string, std::string>> paquetes = {
      {"empaquetado en memoria", *empaquetarNavegadorOnce(kNombre, kPrograma)},
      {"armado al compilar con el sustituto", leer(TROVAK_PAQUETE_SUSTITUTO)},
  };
  // La compilación que lleva el navegador privado también prueba su paquete incrustado.
  if (!paqueteNavegadorOnce().empty())
    paquetes.emplace_back("incrustado", std::string(paqueteNavegadorOnce()));
  for (const auto& [nombre, paquete] : paquetes) {
    SCOPED_TRACE(nombre);
    Carpeta f;
    ASSERT_EQ(extraerPayloadOnce(paquete, f.ruta), std::nullopt);
    EXPECT_EQ(f.contenido(), std::vector<std::string>{kNombre});
    EXPECT_EQ(modo(f.ruta / kNombre), 0700u);
    if (nombre == "empaquetado en memoria") {
      EXPECT_EQ(leer(f.ruta / kNombre), kPrograma);
    } else if (nombre == "armado al compilar con el sustituto") {
      EXPECT_EQ(leer(f.ruta / kNombre), leer(TROVAK_NAVEGADOR_SUSTITUTO));
    }
  }
}

// Cambia en la cabecera central el sistema que creó la primera entrada (byte 5) y los 16 bits
// bajos de sus atributos externos (desplazamiento 38), los de DOS y Windows.
std::string atributosDOS(std::string zip, std::uint8_t sistema, std::uint16_t bajos) {
  const std::size_t central = zip.find(std::string_view("PK\x01\x02", 4));
  zip[central + 5] = static_cast<char>(sistema);
  zip[central + 38] = static_cast<char>(bajos & 0xFF);
  zip[central + 39] = static_cast<char>(bajos >> 8);
  return zip;
}

// Un archivo regular que viene de otro sistema se acepta: sin modo Unix (solo el atributo de
// archivo de DOS) o con el modo de un archivo regular.
TEST(ExtraerPayloadOnce, UnArchivoRegularDeOtroSistemaSeAcepta) {
  const auto sinModo = [](std::uint8_t sistema) {
    return atributosDOS(armarZip({{kNombre, kPrograma, "", sistema, 0}}), sistema, 0x20);
  };
  const std::pair<const char*, std::string> casos[] = {
      {"DOS con el atributo de archivo", sinModo(ZIP_OPSYS_DOS)},
      {"Windows sin modo Unix", sinModo(ZIP_OPSYS_WINDOWS_NTFS)},
      {"Macintosh con modo de archivo regular",
       armarZip({{kNombre, kPrograma, "", ZIP_OPSYS_MACINTOSH, 0100644}})},
  };
  for (const auto& [nombre, paquete] : casos) {
    SCOPED_TRACE(nombre);
    Carpeta f;
    ASSERT_EQ(extraerPayloadOnce(paquete, f.ruta), std::nullopt);
    EXPECT_EQ(leer(f.ruta / kNombre), kPrograma);
  }
}

TEST(ExtraerPayloadOnce, CadaDefectoSeRechazaAntesDeEscribir) {
  const EntradaZip bueno{kNombre, kPrograma, ""};
  const auto con = [&](std::function<void(EntradaZip&)> cambio) {
    EntradaZip e = bueno;
    cambio(e);
    return armarZip({e});
  };
  const auto parcheado = [&](std::function<void(std::string&)> parche) {
    std::string z = armarZip({bueno});
    parche(z);
    return z;
  };
  const auto duplicado = [&] {
    std::string z = armarZip({bueno, {"QuelmarBrowser2X", kPrograma, ""}});
    for (auto p = z.find("QuelmarBrowser2X"); p != std::string::npos; p = z.find("QuelmarBrowser2X")) {
      z.replace(p, 16, kNombre);
    }
    return z;
  };
  const auto deSistema = [&](std::uint8_t sistema, std::uint32_t modo) {
    return con([=](EntradaZip& e) {
      e.sistema = sistema;
      e.modo = modo;
    });
  };
  std::string grande = std::string("PK\x03\x04", 4) + std::string(16'777'216 - 4, '\0');
  struct Caso {
    const char* nombre;
    std::string paquete;
    bool yaEsta = false;  // F ya tiene un archivo con el nombre del ejecutable
  };
  const Caso casos[] = {
      {"una segunda entrada", armarZip({bueno, {"QuelmarBrowser22.config", "x", ""}})},
      {"falta el ejecutable", con([](EntradaZip& e) { e.nombre = "OtroPrograma"; })},
      {"nombre repetido", duplicado()},
      {"entrada de carpeta con el nombre", con([](EntradaZip& e) { e.modo = 040755; })},
      {"carpeta añadida como tal", armarZip({{kNombre + "/", "", "", ZIP_OPSYS_UNIX, 0, true}})},
      {"carpeta con atributo DOS", atributosDOS(armarZip({bueno}), ZIP_OPSYS_DOS, 0x10)},
      {"enlace simbólico", con([](EntradaZip& e) { e.modo = 0120777; })},
      // La clase se mira aunque el paquete diga venir de un sistema que no es Unix.
      {"enlace que dice venir de Macintosh", deSistema(ZIP_OPSYS_MACINTOSH, 0120777)},
      {"carpeta que dice venir de Windows", deSistema(ZIP_OPSYS_WINDOWS_NTFS, 040755)},
      {"tubería que dice venir de DOS", deSistema(ZIP_OPSYS_DOS, 010644)},
      {"enlace de Windows (punto de reanálisis)",
       atributosDOS(armarZip({bueno}), ZIP_OPSYS_WINDOWS_NTFS, 0x420)},
      {"archivo de Unix con el atributo de carpeta de DOS",
       atributosDOS(armarZip({bueno}), ZIP_OPSYS_UNIX, 0x10)},
      {"comentario de entrada", con([](EntradaZip& e) { e.comentario = "c"; })},
      {"comentario del paquete", armarZip({bueno}, "c")},
      {"entrada vacía", con([](EntradaZip& e) { e.datos.clear(); })},
      {"nombre con carpeta", con([](EntradaZip& e) { e.nombre = "sub/" + kNombre; })},
      {"tamaño declarado menor que los datos",
       parcheado([](std::string& z) { prueba::cambiarTamano(z, -1); })},
      {"tamaño declarado mayor que los datos",
       parcheado([](std::string& z) { prueba::cambiarTamano(z, 1); })},
      {"CRC-32 equivocado", parcheado(prueba::cambiarCRC)},
      {"bytes tras el fin del directorio", parcheado([](std::string& z) { z += "x"; })},
      {"sin firma local", parcheado([](std::string& z) { z[3] = 5; })},
      {"21 bytes", std::string("PK\x03\x04", 4) + std::string(17, '\0')},
      {"sin entradas", std::string("PK\x05\x06", 4) + std::string(18, '\0')},
      {"16 MiB y un byte", grande + "x"},
      {"16 MiB de basura", grande},
      {"el ejecutable ya está en la carpeta", armarZip({bueno}), true},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    ASSERT_FALSE(c.paquete.empty());
    Carpeta f;
    if (c.yaEsta) std::ofstream(f.ruta / kNombre) << "previo";
    const auto error = extraerPayloadOnce(c.paquete, f.ruta);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->Texto, "paquete de navegador privado inválido");
    if (c.yaEsta) {
      EXPECT_EQ(f.contenido(), std::vector<std::string>{kNombre});
      EXPECT_EQ(leer(f.ruta / kNombre), "previo");
    } else {
      EXPECT_TRUE(f.contenido().empty());
    }
  }
}

}  // namespace
}  // namespace trovak
