// Arranque de un programa hijo de Windows dentro de un trabajo que lo mata con todo lo que
// arranque (solo capa Windows). Lo comparten el arranque con salida capturada y el del hijo
// con tubo privado.
#pragma once

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "plataforma/programa_hijo.h"
#include "plataforma/windows/manejador_windows.h"

namespace trovak::plataforma {

struct ArranqueWindows {
  OrdenPrograma orden;
  HANDLE entrada = nullptr;  // manejadores estándar del hijo, heredables
  HANDLE salida = nullptr;
  HANDLE error = nullptr;
  std::vector<HANDLE> otros;  // más manejadores heredables que el hijo recibe
  // Bloque de STARTUPINFO.lpReserved2 (descriptores del C runtime); vacío si no hay.
  std::vector<unsigned char> reservado2;
};

// Bloque de entorno UTF-16 para CreateProcessW: "NOMBRE=valor\0" ordenados por nombre sin
// distinguir mayúsculas (como lo guarda Windows) y un \0 final. nullopt si un texto no es UTF-8
// válido.
std::optional<std::wstring> bloqueEntorno(const std::vector<std::string>& entorno);

// Trabajo nuevo que mata a sus procesos cuando se cierra su último manejador; vacío si falla.
Manejador crearTrabajoQueMata();

// Arranca el hijo suspendido y sin consola, lo mete en `trabajo` y lo suelta. Solo hereda los
// manejadores de `a` (estándar y otros). Devuelve su proceso, o vacío si algo falló (un hijo
// que llegó a crearse se mata antes de volver).
Manejador arrancarEnTrabajo(const ArranqueWindows& a, HANDLE trabajo);

}  // namespace trovak::plataforma
