# Une las partes de web/ (web/partes.cmake) en la única página que sirve el programa: el
# marcado con sus estilos y su guion dentro, sin archivos aparte, así la página se sirve entera
# en una sola respuesta. Uso: cmake -DWEB=<carpeta web> -DSALIDA=<página> -P unir-pagina.cmake
#
# Los módulos puros del guion (.mjs) son módulos ES para que node los pruebe sueltos; en la
# página todo el guion es una sola función, así que aquí se quitan sus líneas
# `import … from '…';` (una línea cada una) y la palabra `export` del principio de sus
# declaraciones.
include("${WEB}/partes.cmake")

function(unir_partes partes es_guion salida)
  set(_texto "")
  foreach(_parte ${partes})
    file(READ "${WEB}/${_parte}" _contenido)
    if(es_guion)
      set(_contenido "\n${_contenido}")
      string(REGEX REPLACE "\nimport [^\n]* from '[^'\n]*';" "" _contenido "${_contenido}")
      string(REPLACE "\nexport " "\n" _contenido "${_contenido}")
      if(_contenido MATCHES "\n(import|export)[ {]")
        message(FATAL_ERROR "${_parte}: import o export que la unión no sabe quitar (un import por línea)")
      endif()
      string(SUBSTRING "${_contenido}" 1 -1 _contenido)
    endif()
    # Cada parte empieza en su propia línea aunque la anterior no acabe en salto.
    if(NOT _contenido MATCHES "\n$")
      string(APPEND _contenido "\n")
    endif()
    string(APPEND _texto "${_contenido}")
  endforeach()
  set(${salida} "${_texto}" PARENT_SCOPE)
endfunction()

unir_partes("${TROVAK_PAGINA_ESTILOS}" FALSE _estilos)
unir_partes("${TROVAK_PAGINA_GUION}" TRUE _guion)
file(READ "${WEB}/${TROVAK_PAGINA_MARCADO}" _pagina)
foreach(_marca estilos guion)
  string(FIND "${_pagina}" "\n@${_marca}@\n" _pos)
  if(_pos LESS 0)
    message(FATAL_ERROR "${TROVAK_PAGINA_MARCADO}: falta la línea @${_marca}@")
  endif()
  string(REPLACE "\n@${_marca}@\n" "\n${_${_marca}}" _pagina "${_pagina}")
endforeach()
file(WRITE "${SALIDA}.tmp" "${_pagina}")
file(RENAME "${SALIDA}.tmp" "${SALIDA}")
