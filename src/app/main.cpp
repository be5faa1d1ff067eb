#include "app/programa.h"

int main(int argc, char** argv) { return trovak::ejecutarPrograma(argc, argv); }
