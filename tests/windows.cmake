# Pruebas de la compilación para Windows: las suites unitarias bajo wine64 (el emulador de
# cmake/windows.cmake). GoogleTest se compila para MinGW desde las fuentes que trae el paquete
# googletest de Debian.
set(_googletest /usr/src/googletest)
if(NOT EXISTS ${_googletest}/CMakeLists.txt)
  message(FATAL_ERROR "Faltan las fuentes de GoogleTest en ${_googletest}: instale googletest (scripts/compilar-windows lo hace)")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
add_subdirectory(${_googletest} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
include(GoogleTest)

# Archivos de prueba (relativos a tests/) que se quedan fuera: prueban lo que en Windows no
# existe o es otra cosa. plataforma_test es la capa de plataforma de Linux (carpetas XDG,
# permisos 0600/0700, FIFO y enlaces, programas de /bin/sh como navegador y zenity); la de
# Windows tiene sus pruebas en plataforma/windows/. navegador_once_test arranca navegadores
# sustitutos de shell empaquetados en zip y comprueba el entorno del navegador de Linux;
# paquete_armado_test prueba el paquete que arma libzip, que en Windows no hay.
set(_pruebas_fuera app/plataforma_test.cpp ingreso/navegador_once_test.cpp ingreso/paquete_armado_test.cpp)

# Wine ve la raíz de Linux como la unidad Z:.
set(_fixturas "Z:${CMAKE_CURRENT_SOURCE_DIR}/fixturas")

foreach(_modulo comun plataforma app red analisis ingreso correlacion)
  file(GLOB _pruebas CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${_modulo}/*.cpp)
  foreach(_fuera ${_pruebas_fuera})
    list(FILTER _pruebas EXCLUDE REGEX "tests/${_fuera}$")
  endforeach()
  if(_pruebas)
    add_executable(pruebas_${_modulo} ${_pruebas})
    target_link_libraries(pruebas_${_modulo} PRIVATE trovak trovak_paquete GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_definitions(pruebas_${_modulo} PRIVATE TROVAK_DIR_FIXTURAS="${_fixturas}")
    # El listado de pruebas se pide bajo Wine al correr CTest, no al compilar: la compilación
    # no arranca Wine.
    gtest_discover_tests(pruebas_${_modulo} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                         PROPERTIES LABELS windows)
  endif()
endforeach()

# Llamadas del sistema de las pruebas sin forma portable (el cliente HTTP de prueba, la
# prioridad de un hilo): la versión de Windows.
target_sources(pruebas_app PRIVATE apoyo/sistema_prueba_windows.cpp)
target_link_libraries(pruebas_app PRIVATE ws2_32)

# La capa de plataforma de Windows tiene sus propias pruebas (las de Linux usan llamadas de
# Linux).
file(GLOB _pruebas_plataforma CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/plataforma/windows/*.cpp)
add_executable(pruebas_plataforma_windows ${_pruebas_plataforma})
target_link_libraries(pruebas_plataforma_windows PRIVATE trovak_plataforma GTest::gtest GTest::gmock GTest::gtest_main)
gtest_discover_tests(pruebas_plataforma_windows DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                     PROPERTIES LABELS windows)

# Programa que anota sus argumentos: hace de msedge.exe en la prueba de abrirVentana.
add_executable(eco_argumentos plataforma/windows/ayudantes/eco_argumentos.cpp)
target_link_libraries(eco_argumentos PRIVATE trovak_plataforma)
add_dependencies(pruebas_plataforma_windows eco_argumentos)
target_compile_definitions(pruebas_plataforma_windows PRIVATE
  TROVAK_ECO_ARGUMENTOS="Z:$<TARGET_FILE:eco_argumentos>")

# pulsometrix.exe como programa de Windows: sus recursos, con la versión y el nombre de
# app/fijos.h.
add_dependencies(pruebas_plataforma_windows pulsometrix)
target_include_directories(pruebas_plataforma_windows PRIVATE ${CMAKE_BINARY_DIR}/capas/app)
target_link_libraries(pruebas_plataforma_windows PRIVATE version gdi32)
target_compile_definitions(pruebas_plataforma_windows PRIVATE TROVAK_PROGRAMA_WINDOWS="Z:$<TARGET_FILE:pulsometrix>")

# Programa hijo de las pruebas de ejecutarHijo.
add_executable(hijo_prueba plataforma/windows/ayudantes/hijo_prueba.cpp)
target_link_libraries(hijo_prueba PRIVATE trovak_plataforma)
add_dependencies(pruebas_plataforma_windows hijo_prueba)
target_compile_definitions(pruebas_plataforma_windows PRIVATE TROVAK_HIJO_PRUEBA="Z:$<TARGET_FILE:hijo_prueba>")

# Hijo con tubo privado en sus descriptores 3 y 4, de las pruebas de arrancarConTubo.
add_executable(tubo_prueba plataforma/windows/ayudantes/tubo_prueba.cpp)
target_link_libraries(tubo_prueba PRIVATE trovak_plataforma)
add_dependencies(pruebas_plataforma_windows tubo_prueba)
target_compile_definitions(pruebas_plataforma_windows PRIVATE TROVAK_TUBO_PRUEBA="Z:$<TARGET_FILE:tubo_prueba>")

# Gemelos de Windows de los programas del banco de red: la prueba de Linux pruebas_red_espacios
# los corre bajo wine64 dentro de sus espacios de red cuando TROVAK_WINDOWS_PRUEBAS nombra esta
# carpeta (scripts/compilar-windows --probar). Salen todos en gemelos/.
add_executable(conexion_prueba red/espacios/conexion_prueba.cpp)
add_executable(sonda_red_prueba red/espacios/sonda_red_prueba.cpp)
add_executable(muestra_http_prueba red/espacios/muestra_http_prueba.cpp red/espacios/recursos_proceso_windows.cpp)
target_link_libraries(muestra_http_prueba PRIVATE psapi)
# Hace de cmd para pulsometrix.exe: una consola propia que arranca el programa sin pasarle sus
# flujos (red/espacios/consola_windows_test.cpp).
add_executable(consola_padre red/espacios/consola_padre_windows.cpp)
# Hace de msedge.exe para QuelmarBrowser22.exe (red/espacios/navegador_windows_test.cpp).
add_executable(edge_sustituto browser22/windows/edge_sustituto.cpp)
foreach(_gemelo conexion_prueba sonda_red_prueba muestra_http_prueba consola_padre edge_sustituto)
  target_link_libraries(${_gemelo} PRIVATE trovak)
  set_target_properties(${_gemelo} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/gemelos)
endforeach()

# El núcleo del navegador privado (las mismas pruebas unitarias que en Linux, salvo la caja de
# arena de WebKit y el tubo POSIX) y su transporte de Windows sobre el hijo con tubo.
if(TARGET browser22_nucleo)
  file(GLOB _pruebas_navegador CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/browser22/*_test.cpp)
  list(FILTER _pruebas_navegador EXCLUDE REGEX "(_e2e_test|caja_arena_test|cdp_transporte_test)\\.cpp$")
  add_executable(pruebas_browser22 ${_pruebas_navegador} browser22/windows/tubo_hijo_test.cpp)
  target_link_libraries(pruebas_browser22 PRIVATE browser22_nucleo trovak GTest::gtest GTest::gmock GTest::gtest_main)
  add_dependencies(pruebas_browser22 tubo_prueba)
  target_compile_definitions(pruebas_browser22 PRIVATE TROVAK_TUBO_PRUEBA="Z:$<TARGET_FILE:tubo_prueba>")
  gtest_discover_tests(pruebas_browser22 DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 PROPERTIES LABELS windows)

  # La ventana de control de Win32 (con sus fuentes: el programa las compila aparte). Wine solo
  # crea ventanas con un servidor gráfico: corre bajo un Xvfb propio, sin escucha TCP, y con un
  # prefijo de Wine propio, porque el escritorio de Wine lo abre el primer programa del prefijo y
  # las demás pruebas arrancan sin pantalla; su wineserver se para al terminar.
  add_executable(pruebas_ventana_win32 browser22/windows/ventana_win32_test.cpp
                                       ${PROJECT_SOURCE_DIR}/browser22/ventana_win32.cpp
                                       ${PROJECT_SOURCE_DIR}/browser22/dialogo_win32.cpp)
  target_link_libraries(pruebas_ventana_win32 PRIVATE browser22_nucleo trovak GTest::gtest GTest::gtest_main comctl32
                                                      user32 gdi32)
  set(_prefijo_ventana ${CMAKE_BINARY_DIR}/wine-ventana)
  add_test(NAME pruebas_ventana_win32
           COMMAND sh -c "xvfb-run -a -s '-nolisten tcp -screen 0 1600x1200x24' \"$0\" --prefijo \"$1\" \"$2\"; r=$?; WINEPREFIX=\"$1\" /usr/lib/wine/wineserver -k 2>/dev/null; exit $r"
                   ${PROJECT_SOURCE_DIR}/cmake/wine-ejecutar ${_prefijo_ventana} $<TARGET_FILE:pruebas_ventana_win32>)
  set_tests_properties(pruebas_ventana_win32 PROPERTIES LABELS windows)
endif()
