// El paquete que arma la herramienta de compilación (con libzip, solo en Linux): los dos
// lectores lo aceptan y dejan el ejecutable solo para el dueño.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "../apoyo/archivos.h"
#include "carpeta_prueba.h"
#include "ingreso/empaquetar_once.h"
#include "ingreso/paquete_once.h"

namespace trovak {
namespace {

namespace fs = std::filesystem;

const std::string kNombre = "QuelmarBrowser22";
const std::string kPrograma = "#!/bin/sh\nexit 0\n" + std::string(5000, '#') + "\n";

unsigned modo(const fs::path& p) {
  struct stat st {};
  ::lstat(p.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(PaqueteArmado, LosDosLectoresDejanElEjecutableSoloParaElDueno) {
  std::vector<std::pair<std::string, std::string>> paquetes = {
      {"empaquetado en memoria", *empaquetarNavegadorIngreso(kNombre, kPrograma)},
      {"armado al compilar con el sustituto", prueba::leerArchivo(TROVAK_PAQUETE_SUSTITUTO)},
  };
  // La compilación que lleva el navegador privado también prueba su paquete incrustado.
  if (!paqueteNavegadorOnce().empty())
    paquetes.emplace_back("incrustado", std::string(paqueteNavegadorOnce()));
  for (const auto& [lector, abrir] :
       {std::pair<const char*, AbrirZip>{"libzip", abrirZip}, {"propio", abrirZipPropio}}) {
    for (const auto& [nombre, paquete] : paquetes) {
      SCOPED_TRACE(std::string(lector) + ", " + nombre);
      prueba::Carpeta f;
      ASSERT_TRUE(extraerPayloadOnce(paquete, f.ruta, abrir).ok());
      EXPECT_EQ(f.contenido(), std::vector<std::string>{kNombre});
      EXPECT_EQ(modo(f.ruta / kNombre), 0700u);
      if (nombre == "empaquetado en memoria") {
        EXPECT_EQ(prueba::leerArchivo(f.ruta / kNombre), kPrograma);
      } else if (nombre == "armado al compilar con el sustituto") {
        EXPECT_EQ(prueba::leerArchivo(f.ruta / kNombre), prueba::leerArchivo(TROVAK_NAVEGADOR_SUSTITUTO));
      }
    }
  }
}

}  // namespace
}  // namespace trovak
