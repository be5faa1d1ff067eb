# Ajustes de la compilación para Windows x64 con MinGW-w64 (cmake/mingw-w64-x86_64.cmake).
# Se incluye desde el CMakeLists.txt principal cuando el sistema destino es Windows.

set(TROVAK_SISTEMA windows)
find_package(Threads REQUIRED)

# Boost (Beast, Asio) y nlohmann/json son solo cabeceras: se usan las de Debian. Se publican
# como enlaces en una carpeta propia para no poner /usr/include (las cabeceras de glibc) en el
# camino del compilador de Windows.
foreach(_cabecera boost/version.hpp nlohmann/json.hpp)
  if(NOT EXISTS /usr/include/${_cabecera})
    message(FATAL_ERROR "Falta /usr/include/${_cabecera}: instale libboost-dev y nlohmann-json3-dev (scripts/compilar-windows lo hace)")
  endif()
endforeach()
set(_cabeceras_debian ${CMAKE_BINARY_DIR}/cabeceras-debian)
file(MAKE_DIRECTORY ${_cabeceras_debian})
file(CREATE_LINK /usr/include/boost ${_cabeceras_debian}/boost SYMBOLIC)
file(CREATE_LINK /usr/include/nlohmann ${_cabeceras_debian}/nlohmann SYMBOLIC)
add_library(Boost::headers INTERFACE IMPORTED)
set_target_properties(Boost::headers PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${_cabeceras_debian})
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${_cabeceras_debian})

# Windows 10 o posterior; windows.h sin las macros min/max ni las partes que no se usan. Los
# objetos con muchas plantillas (Beast) pasan del límite de secciones del formato COFF normal.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 NOMINMAX WIN32_LEAN_AND_MEAN)
add_compile_options(-Wa,-mbig-obj)

# La versión de producto sale sin símbolos: es el ejecutable que se entrega.
if(NOT TROVAK_PRUEBAS)
  add_link_options(-s)
endif()

# Bibliotecas del sistema que usa la capa de plataforma de Windows.
set(TROVAK_BIBLIOTECAS_WINDOWS bcrypt ws2_32 mswsock advapi32 shell32 ole32 user32 iphlpapi secur32 crypt32)

# Las fuentes de Windows son las de TROVAK_FUENTES_WINDOWS (CMakeLists.txt) y las comunes. Sin
# armado del paquete no hay navegador sustituto: la variante de pruebas lleva también la pareja
# de producto de ese archivo.
set(TROVAK_FUENTES_SIEMPRE ingreso/sustituto_navegador_producto.cpp)

# Las pruebas corren bajo wine64 con un prefijo de Wine dentro de la carpeta de compilación.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/cmake/wine-ejecutar --prefijo ${CMAKE_BINARY_DIR}/wine)

# Recursos del ejecutable de Windows (windres de binutils-mingw-w64): manifiesto de aplicación,
# información de versión e icono. El programa es de ventanas (subsistema windows): no abre una
# consola propia y, arrancado desde una, escribe en la de su padre
# (src/plataforma/windows/consola_windows.cpp).
enable_language(RC)
set(TROVAK_NOMBRE_PROGRAMA "Trovak Pulsometrix de Conexión")
set(TROVAK_VERSION_TEXTO "${PROJECT_VERSION}-piloto")
set(TROVAK_EMPRESA "Trovak")
set(TROVAK_DESCRIPCION "Trovak Pulsometrix de Conexión: diagnóstico de la conexión con el ERP Trovak")
function(trovak_recursos_windows objetivo)
  set(_fuentes ${CMAKE_SOURCE_DIR}/src/app/windows)
  set(_generado ${CMAKE_BINARY_DIR}/generado/windows)
  set(TROVAK_MANIFIESTO ${_generado}/pulsometrix.manifest)
  configure_file(${_fuentes}/pulsometrix.manifest ${TROVAK_MANIFIESTO} @ONLY)
  configure_file(${_fuentes}/pulsometrix.rc.in ${_generado}/pulsometrix.rc @ONLY)
  add_custom_command(
    OUTPUT ${_generado}/icono.rc
    COMMAND ${CMAKE_COMMAND} -DENTRADA=${_fuentes}/icono.txt -DSALIDA=${_generado}/icono.rc
            -P ${CMAKE_SOURCE_DIR}/cmake/icono_windows.cmake
    DEPENDS ${_fuentes}/icono.txt ${CMAKE_SOURCE_DIR}/cmake/icono_windows.cmake
    COMMENT "Generando el icono de ${objetivo}")
  set_source_files_properties(${_generado}/pulsometrix.rc PROPERTIES OBJECT_DEPENDS ${TROVAK_MANIFIESTO})
  target_sources(${objetivo} PRIVATE ${_generado}/pulsometrix.rc ${_generado}/icono.rc)
  set_target_properties(${objetivo} PROPERTIES WIN32_EXECUTABLE ON)
endfunction()

# Recursos del navegador privado QuelmarBrowser22.exe (browser22/windows/): su manifiesto con
# los controles comunes 6 y su información de versión. También es un programa de ventanas.
set(TROVAK_DESCRIPCION_NAVEGADOR "Trovak QuelmarBrowser22: ventana privada para medir el ingreso al ERP Trovak")
function(trovak_recursos_navegador_windows objetivo)
  set(_fuentes ${CMAKE_SOURCE_DIR}/browser22/windows)
  set(_generado ${CMAKE_BINARY_DIR}/generado/windows)
  set(TROVAK_MANIFIESTO_NAVEGADOR ${_generado}/QuelmarBrowser22.manifest)
  configure_file(${_fuentes}/QuelmarBrowser22.manifest ${TROVAK_MANIFIESTO_NAVEGADOR} @ONLY)
  configure_file(${_fuentes}/QuelmarBrowser22.rc.in ${_generado}/QuelmarBrowser22.rc @ONLY)
  set_source_files_properties(${_generado}/QuelmarBrowser22.rc PROPERTIES OBJECT_DEPENDS ${TROVAK_MANIFIESTO_NAVEGADOR})
  target_sources(${objetivo} PRIVATE ${_generado}/QuelmarBrowser22.rc)
  set_target_properties(${objetivo} PROPERTIES WIN32_EXECUTABLE ON)
  target_link_options(${objetivo} PRIVATE -municode)
endfunction()

# Paquete del navegador privado: el mismo zip de una sola entrada que en Linux, con
# QuelmarBrowser22.exe dentro. La herramienta que lo arma usa libzip, que existe para la máquina
# de compilación y no para MinGW: se compila aparte con el compilador nativo (/usr/bin/c++) y
# corre al compilar. El programa lee el paquete con su lector propio sobre la zlib de MinGW.
function(trovak_paquete_navegador_windows objetivo zip)
  find_program(TROVAK_CXX_NATIVO NAMES c++ g++ PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
  set(_herramienta ${CMAKE_BINARY_DIR}/nativo/empaquetar_navegador)
  set(_fuentes ${CMAKE_SOURCE_DIR}/cmake/empaquetar_navegador.cpp ${CMAKE_SOURCE_DIR}/src/ingreso/empaquetar_once.cpp)
  add_custom_command(
    OUTPUT ${_herramienta}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/nativo
    COMMAND ${TROVAK_CXX_NATIVO} -std=c++20 -O2 -I${CMAKE_SOURCE_DIR}/src ${_fuentes} -lzip -o ${_herramienta}
    DEPENDS ${_fuentes} ${CMAKE_SOURCE_DIR}/src/ingreso/empaquetar_once.h
    COMMENT "Compilando la herramienta nativa que empaqueta el navegador privado")
  get_filename_component(_dir ${zip} DIRECTORY)
  add_custom_command(
    OUTPUT ${zip}
    COMMAND ${CMAKE_STRIP} --strip-unneeded -o ${_dir}/QuelmarBrowser22.exe $<TARGET_FILE:${objetivo}>
    COMMAND ${_herramienta} ${_dir}/QuelmarBrowser22.exe ${zip} QuelmarBrowser22.exe
    DEPENDS ${objetivo} ${_herramienta}
    COMMENT "Empaquetando el navegador privado QuelmarBrowser22.exe")
endfunction()
