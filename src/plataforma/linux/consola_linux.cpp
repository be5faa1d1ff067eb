#include "plataforma/consola.h"

namespace trovak::plataforma {

// Un programa de Linux recibe de quien lo arranca la terminal o las redirecciones en los
// descriptores 0, 1 y 2: ya escriben donde deben.
void unirseAConsolaDelPadre() {}

}  // namespace trovak::plataforma
