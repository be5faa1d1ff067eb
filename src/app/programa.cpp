#include "app/programa.h"

namespace trovak {
int ejecutarPrograma(int, char**) { return 0; }
}  // namespace trovak
