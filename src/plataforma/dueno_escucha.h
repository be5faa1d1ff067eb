// Quién tiene abierta una escucha TCP del bucle local, visto desde este proceso: lo que un
// segundo arranque comprueba antes de confiar en el archivo de instancia (y de mandarle su
// token a ese puerto).
#pragma once

#include <cstdint>

namespace trovak::plataforma {

struct DuenoEscucha {
  bool Vivo = false;           // el proceso existe y no ha terminado
  bool MismoUsuario = false;   // corre con el usuario de este proceso
  bool MismoPrograma = false;  // su ejecutable se llama como el de este proceso
  bool TieneEscucha = false;   // es dueño del socket que escucha en 127.0.0.1 en ese puerto
};

// Hechos sobre el proceso `pid` y la escucha de 127.0.0.1:`puerto`. Lo que no se puede leer
// (otro usuario, permisos) cuenta como no cumplido.
DuenoEscucha revisarDuenoEscucha(std::int64_t pid, int puerto);

}  // namespace trovak::plataforma
