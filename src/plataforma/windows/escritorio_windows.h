// Partes del escritorio de Windows que las pruebas usan por separado (solo capa Windows).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "plataforma/navegador_privado.h"

namespace trovak::plataforma {

// Rutas candidatas de msedge.exe, en orden: bajo ProgramFiles(x86), ProgramFiles y
// LOCALAPPDATA. Una variable sin valor no da candidata.
std::vector<std::filesystem::path> candidatosEdge(const LectorEntorno& leer);

// Arranca el programa sin esperarlo y sin que herede ningún manejador (p. ej. el socket del
// servidor). true si llegó a arrancar.
bool arrancarDesacoplado(const std::filesystem::path& programa, const std::vector<std::wstring>& argumentos);

}  // namespace trovak::plataforma
