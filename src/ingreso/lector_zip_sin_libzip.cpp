// El lector de zip de los sistemas sin libzip (Windows con MinGW): el propio sobre zlib.
#include "ingreso/lector_zip.h"

namespace trovak {

std::unique_ptr<LectorZip> abrirZip(std::string_view zip) { return abrirZipPropio(zip); }

}  // namespace trovak
