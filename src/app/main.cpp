#include "app/programa.h"
#include "ingreso/paquete_once.h"
#include "plataforma/consola.h"

int main(int argc, char** argv) {
  trovak::plataforma::unirseAConsolaDelPadre();
  return trovak::ejecutarPrograma(argc, argv, trovak::paqueteNavegadorOnce());
}
