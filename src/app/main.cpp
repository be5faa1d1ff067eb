/*
 * Passes the arguments and paqueteNavegadorOnce() to ejecutarPrograma and returns its exit code.
 */
#include "app/programa.h"
#include "ingreso/paquete_once.h"

int main(int argc, char** argv) {
  return trovak::ejecutarPrograma(argc, argv, trovak::paqueteNavegadorOnce());
}
