# Convierte un archivo en un arreglo de bytes de C++ (std::string_view trovak::SIMBOLO()).
file(READ "${ENTRADA}" _hex HEX)
string(LENGTH "${_hex}" _n)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," _bytes "${_hex}")
math(EXPR _largo "${_n} / 2")
file(WRITE "${SALIDA}.tmp"
"// Generado a partir de ${ENTRADA}; no editar.\n#include <string_view>\nnamespace trovak {\nstatic const char datos[] = {${_bytes} 0};\nstd::string_view ${SIMBOLO}() { return {datos, ${_largo}}; }\n}\n")
file(RENAME "${SALIDA}.tmp" "${SALIDA}")
